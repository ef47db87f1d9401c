// The pick view: hit tests, following the pen, keys, picking and the pick-list functions for scripts.
#include <algorithm>
#include <cstring>

#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ROMConstants.h"
#include "objects/RichStrings.h"
#include "views/classes/KeyCommands.h"
#include "views/classes/PickView.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"

namespace pick_view_input {

// Turns pen strokes and key presses into a selection in the list and carries that selection out.
// The pen path tracks a local selection and the key path works on pickStuff, but both end in a
// command 54 that goes through the application to RealDoCommand, which checks it and calls
// PickItem. PickItem runs scripts or sends a key message, and as either can remove the view, a
// TViewOperation tells whether it is still there. pickPosted must be set before the list is
// hidden, because Hide takes a visible, self-closing list without it as cancelled.
constexpr long kBusyHide = 53;
constexpr long kBusyShow = 54;
constexpr long kFlashTicks = 5;
constexpr long kTypeSelectMax = 21;
constexpr unsigned long kCommandModifier = 0x2000000;
constexpr unsigned long kModifiersMask = 0x3E000000;

const PickStuff kNoSelection{-1, 0, {}, 0, 0};

bool SameCell(const PickStuff& a, const PickStuff& b) {
  return a.index == b.index && a.column == b.column && a.row == b.row;
}

Ref ProtoSlot(const RefVar& frame, const char* name, long* found = nullptr) {
  if (found != nullptr) *found = 0;
  if (!IsFrame(frame.Get())) return NILREF;
  return GetProtoVariable(frame, RefVar(SymbolRef(name)), found);
}

void SetAllowKeysThrough(TView* view, Ref value) {
  view->SetContextSlot(RefVar(SymbolRef("allowKeysThrough")), RefVar(value));
}

void Dispatch(const RefVar& command) {
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
}

void UpdateScreen() {
  if (gRootView != nullptr) gRootView->Update();
}

// Draws through the view's visible region for a moment.
template <typename Body>
void DrawInView(TView* view, Body&& body) {
  GrafPort* port = GetCurrentPort();
  RgnHandle saved = view->SetupVisRgn();
  StartDrawing(nullptr, nullptr);
  body();
  StopDrawing(nullptr, &view->viewBounds);
  if (saved != nullptr) {
    if (port != nullptr) CopyRgn(saved, port->visRgn);
    DisposeRgn(saved);
  }
}

}  // namespace pick_view_input

// ----- Hit testing -----

void TPickView::Item(Point& p, PickStuff* state) {
  state->index = -1;
  state->grid = 0;
  if (!PtInRect(p, &viewBounds)) return;
  for (long k = 0; k < count; ++k) {
    PickStuff candidate{k, 0, {}, 0, 0};
    Rect r{};
    GetItemRect(&candidate, &r);
    if (PtInRect(p, &r)) {
      state->index = k;
      SubItem(p, state);
      return;
    }
  }
}

// The caller's state is the probe itself: column and row are written before each GetGridItemRect,
// so on a hit it already names the cell. In a grid item but in no cell, index becomes -1 while
// column and row keep the last cell tried, so callers must test index first.
void TPickView::SubItem(Point& p, PickStuff* state) {
  if (state->index < 0 || state->index >= count || gridRecords == nullptr) return;
  const PickGridInfo* g = gridRecords[state->index];
  if (g == nullptr) return;
  state->grid = 1;
  if (g->rows >= 1 && g->columns >= 1) {
    for (int64_t row = 0; row < g->rows; ++row) {
      for (int64_t column = 0; column < g->columns; ++column) {
        state->column = column;
        state->row = row;
        Rect r{};
        GetGridItemRect(state, &r);
        if (PtInRect(p, &r)) return;
      }
    }
  }
  state->index = -1;
}

// Repeats the hit test with a point that climbs until it meets a pickable item or leaves the list.
// Over a separator whose top is 40, the point goes to 39 and falls on whatever lies above. The
// climb uses a copy, so the caller's point is unchanged, and the horizontal position is kept,
// which decides the column if a grid lies above.
void TPickView::PickableItem(Point& p, PickStuff* state) {
  Point at = p;
  for (;;) {
    Item(at, state);
    if (state->index < 0) return;
    if (!IsItemNoPickable(static_cast<long>(state->index))) {
      // Move above the item and look again: the pen over a separator selects the item above.
      Rect r{};
      PickStuff whole{state->index, 0, {}, 0, 0};
      GetItemRect(&whole, &r);
      at.v = static_cast<int16_t>(r.top - 1);
      if (r.top - 1 < viewBounds.top) {
        state->index = -1;
        return;
      }
      continue;
    }
    if (state->grid != 0) {
      RefVar display(GetDisplayItem(static_cast<long>(state->index), nullptr, nullptr));
      // A picture with a mask slot is hit only where FPtInPicture says so, with the point made
      // relative to the picture: at h 30, with viewBounds.left 10 and textLeft 8, x is 12.
      long found = 0;
      pick_view_input::ProtoSlot(display, "mask", &found);
      if (found != 0) {
        PickStuff whole{state->index, 0, {}, 0, 0};
        Rect r{};
        GetItemRect(&whole, &r);
        RefVar x(MAKEINT(at.h - (viewBounds.left + textLeft)));
        RefVar y(MAKEINT(at.v - (r.top + topMargin)));
        if (ISNIL(FPtInPicture(RefVar(NILREF), x, y, display))) state->index = -1;
      }
    }
    return;
  }
}

// ----- The pen -----

void TPickView::TrackStroke(PStrokePublic* stroke, PickStuff* state) {
  using namespace pick_view_input;
  // 1.
  stroke->InkOff(true);
  // Pending redraws are done before the first inversion. InvertItem toggles the item, so a second
  // call removes the highlight; a redraw between the two would turn that second call into a new
  // highlight.
  UpdateScreen();
  BusyBoxSend(kBusyHide);
  TViewOperation operation(this);
  TExceptionHandler handler;
  Exception* failure = handler.Run([&] {
    // 2.
    Point first = stroke->FirstPoint();
    PickableItem(first, state);
    if (state->index >= 0) DrawInView(this, [&] { InvertItem(state); });
    // 3.
    while (!stroke->Done() && !operation.Gone()) {
      Point latest = stroke->FinalPoint();
      PickStuff next = kNoSelection;
      PickableItem(latest, &next);
      // While the pen stays on one cell nothing is drawn and the loop waits. On a change the old
      // highlight goes and the new one comes within one DrawInView. The last highlight is left
      // standing when the pen lifts, and FlashItem ends it.
      if (SameCell(next, *state)) {
        Wait(1);
        continue;
      }
      DrawInView(this, [&] {
        if (state->index >= 0) InvertItem(state);
        if (next.index >= 0) InvertItem(&next);
      });
      *state = next;
    }
  });
  // 4.
  BusyBoxSend(kBusyShow);
  if (failure != nullptr) handler.PassOn();
}

// After a pen pick the item arrives here inverted, so the odd number of toggles matters: three of
// them show it plain, inverted and plain again. An even number would leave it highlighted.
void TPickView::FlashItem(const PickStuff* state) {
  if (state->index < 0) return;
  for (int k = 0; k < 3; ++k) {
    Wait(pick_view_input::kFlashTicks);
    pick_view_input::DrawInView(this, [&] { InvertItem(state); });
  }
}

// ----- Picking -----

Ref TPickView::MakePickCommand(const PickStuff& state) {
  RefVar command(MakeCommand(kCmdPick, this, static_cast<long>(state.index)));
  // The command's parameter carries the index only, so the whole selection goes along as raw
  // bytes. RealDoCommand recognises this binary by its length of 32, not by its class.
  RefVar bytes(ToObject(RefVar(SymbolRef("string")), &state, sizeof(PickStuff)));
  CommandSetFrameParameter(command, bytes);
  return command.Get();
}

void PostPick(TPickView* view) {
  RefVar command(view->MakePickCommand(view->pickStuff));
  pick_view_input::SetAllowKeysThrough(view, TRUEREF);
  pick_view_input::Dispatch(command);
}

// The parent does the closing and gets this view's address as the parameter. The dispatch can
// remove the view, so callers must not touch its fields afterwards.
void TPickView::CloseList() {
  if (parent == nullptr) return;
  RefVar command(MakeCommand(kCmdClose, parent, reinterpret_cast<long>(this)));
  pick_view_input::Dispatch(command);
}

long TPickView::RealDoCommand(const RefVar& command) {
  using namespace pick_view_input;
  if (!IsFrame(command.Get())) return TView::RealDoCommand(command);
  const unsigned long id = CommandID(command);
  if (id == kCmdClick) {
    PUnitPublic* unit = LiveUnit(reinterpret_cast<const void*>(CommandParameter(command)));
    if (unit == nullptr || unit->Stroke() == nullptr) return TView::RealDoCommand(command);
    FClicker();
    PickStuff state = kNoSelection;
    TrackStroke(unit->Stroke(), &state);
    // The command goes out even when the pen lifted over nothing. Its index is then -1, PickItem
    // clears pickPosted, and a self-closing list is closed with a Hide that can count as a cancel.
    RefVar pick(MakePickCommand(state));
    Dispatch(pick);
    CommandSetResult(command, 1);
    return 1;
  }
  if (id == kCmdPick) {
    pickPosted = true;
    SetAllowKeysThrough(this, TRUEREF);
    // The state comes from scripts too: only a 32-byte binary is read, and a selection outside the
    // list or outside its item's grid counts as none.
    PickStuff state = kNoSelection;
    RefVar bytes(CommandFrameParameter(command));
    if (ISPTR(bytes.Get()) && !IsFrame(bytes.Get()) && !IsArray(bytes.Get()) && !IsSymbol(bytes.Get()) &&
        Length(bytes) == static_cast<long>(sizeof(PickStuff))) {
      std::memcpy(&state, BinaryData(bytes.Get()), sizeof(PickStuff));
    } else {
      state.index = CommandParameter(command);
    }
    // -1 passes as the proper form of no selection. The range must be checked before gridRecords
    // is indexed: with 5 items, 4 is the last index accepted and 5 becomes none.
    if (state.index < -1 || state.index >= count) state = kNoSelection;
    if (state.index >= 0) {
      const PickGridInfo* g = gridRecords != nullptr ? gridRecords[state.index] : nullptr;
      if (state.grid != 0 && (g == nullptr || state.column < 0 || state.column >= g->columns ||
                              state.row < 0 || state.row >= g->rows))
        state = kNoSelection;
      // A hit test that climbed from a grid to a text item can leave a column and row behind;
      // clearing them keeps them out of pickStuff.
      if (state.grid == 0) state.column = state.row = 0;
    }
    TViewOperation operation(this);
    PickItem(&state);
    if (!operation.Gone() && autoClose) CloseList();
    CommandSetResult(command, 1);
    return 1;
  }
  return TView::RealDoCommand(command);
}

// Records a checked selection, flashes the item, hides a self-closing list and then either sends
// the item's key message or calls pickActionScript. state must not point at pickStuff, since Hide
// resets that field halfway and the index is still needed after it.
void TPickView::PickItem(const PickStuff* state) {
  using namespace pick_view_input;
  // 1.
  pickStuff = *state;
  if (state->index < 0) {
    pickPosted = false;
    return;
  }
  TViewOperation operation(this);
  RefVar self(context.Get());
  // 2.
  long hadAllowKeys = 0;
  RefVar allowKeys(GetVariable(self, RefVar(SymbolRef("allowKeysThrough")), &hadAllowKeys, false));
  SetAllowKeysThrough(this, TRUEREF);
  // 3.
  FlashItem(state);
  // 4.
  if (autoClose && !operation.Gone()) Hide();
  // 5.
  RefVar callback(ProtoSlot(self, "callbackcontext"));
  RefVar always(NOTNIL(callback.Get()) ? ProtoSlot(callback, "alwaysCallPickActionScript") : NILREF);
  // 6.
  RefVar keyCommand(GetKeyCommand(static_cast<long>(state->index)));
  RefVar keyMessage(IsFrame(keyCommand.Get()) ? ProtoSlot(keyCommand, "keyMessage") : NILREF);
  // An item's key message replaces pickActionScript, unless the callback context has
  // alwaysCallPickActionScript set.
  if (ISNIL(always.Get()) && NOTNIL(keyMessage.Get())) {
    TView* callbackView = NOTNIL(callback.Get()) ? GetView(callback) : nullptr;
    TView* target = gRootView != nullptr && gRootView->keyView != nullptr ? gRootView->keyView : callbackView;
    if (target == nullptr) target = this;
    SendKeyMessage(target, keyMessage);
    // Handling the message may have closed the callback's view, so the pointer is checked again
    // before use.
    if (callbackView != nullptr && IsLiveView(callbackView)) callbackView->Select(false, false);
  } else {
    // 7.
    Ref top = GetVar(RefVar(SymbolRef("topItem")));
    // topItem offsets the index that scripts see: item 3 with topItem 20 is reported as 23.
    RefVar reported(MAKEINT(state->index + IntegerOr(top, 0)));
    if (state->grid != 0) {
      // A cell is reported as a frame, with x for the column and y for the row. The prototype is
      // cloned so that the shared ROM object is not written to; without it a bare frame serves.
      RefVar proto(ROMObjectAt(ROMMagicPointerIndex("protogriditem")));
      RefVar cell(IsFrame(proto.Get()) ? Clone(proto) : AllocateFrame());
      SetFrameSlot(cell, RefVar(SymbolRef("index")), reported);
      SetFrameSlot(cell, RefVar(SymbolRef("x")), RefVar(MAKEINT(state->column)));
      SetFrameSlot(cell, RefVar(SymbolRef("y")), RefVar(MAKEINT(state->row)));
      reported = cell;
    }
    RefVar args(MakeArray(1));
    SetArraySlotRef(args, 0, reported);
    // 8.
    if (ISNIL(callback.Get())) {
      // The view's own script needs a live view, while a callback context gets its message even if
      // the list has gone in the meantime.
      if (!operation.Gone()) RunScript(RefVar(SymbolRef("pickActionScript")), args, true);
    } else {
      DoMessage(callback, RefVar(SymbolRef("pickActionScript")), args);
    }
  }
  // 9.
  if (!operation.Gone() && IsFrame(self.Get()) &&
      ISINT(GetFrameSlotRef(self.Get(), SymbolRef("viewCObject")))) {
    pickStuff = kNoSelection;
    // A slot that was not there goes again, so that keys reach the list as before.
    if (hadAllowKeys != 0)
      SetAllowKeysThrough(this, allowKeys.Get());
    else
      RemoveSlot(self, RefVar(SymbolRef("allowKeysThrough")));
  }
}

void TPickView::Hide() {
  using namespace pick_view_input;
  // Worked out before TView::Hide, which may change the visible bit. All three conditions are
  // needed: a list that stays open, is already hidden or has a pick under way runs no
  // pickCancelledScript.
  const bool cancel = (viewFlags & vVisible) != 0 && !pickPosted && autoClose;
  SetAllowKeysThrough(this, TRUEREF);
  TViewOperation operation(this);
  TView::Hide();
  if (cancel) {
    RefVar self(context.Get());
    RefVar callback(ProtoSlot(self, "callbackcontext"));
    RefVar message(SymbolRef("pickCancelledScript"));
    if (ISNIL(callback.Get())) {
      if (!operation.Gone()) RunScript(message, RefVar(NILREF), true);
    } else {
      long found = 0;
      GetVariable(callback, message, &found, false);
      if (found != 0) DoMessage(callback, message, RefVar(NILREF));
    }
  }
  pickStuff = kNoSelection;
}

// ----- Keys -----

void TPickView::SetSelectionCell(long index, long column, long row, bool grid) {
  pickStuff = PickStuff{index, static_cast<uint8_t>(grid ? 1 : 0), {}, column, row};
}

// A start below 0 is taken as 0, and one at or past count finds nothing, so callers can pass index
// + 1 unchecked, even from the last item.
long NextPickableItem(TPickView* view, long start) {
  for (long k = std::max(start, 0L); k < view->count; ++k)
    if (view->IsItemNoPickable(k)) return k;
  return -1;
}

long PrevPickableItem(TPickView* view, long start) {
  for (long k = std::min<long>(start, static_cast<long>(view->count - 1)); k >= 0; --k)
    if (view->IsItemNoPickable(k)) return k;
  return -1;
}

// With a selection, the next pickable item is taken even if it is out of view, and
// ScrollSelectionIntoView brings it in later. Without one, the search runs row by row to the first
// row that starts within the view. If nothing follows, the selection stays as it was.
void TPickView::KeyToNextItem(long start) {
  long item = NextPickableItem(this, start);
  if (item < 0) return;
  long row = 0;
  if (pickStuff.index < 0) {
    for (;;) {
      const PickGridInfo* g = gridRecords[item];
      PickStuff probe{item, static_cast<uint8_t>(g != nullptr ? 1 : 0), {}, 0, row};
      Rect r{};
      GetGridItemRect(&probe, &r);
      // In a grid whose rows have tops 4, 14, 24 and 34, with viewBounds.top 20, rows 0 and 1 are
      // passed over and row 2 is chosen.
      if (r.top >= viewBounds.top) break;
      if (g != nullptr && row + 1 < g->rows) {
        ++row;
        continue;
      }
      long next = NextPickableItem(this, item + 1);
      if (next < 0) return;
      item = next;
      row = 0;
    }
  }
  SetSelectionCell(item, 0, row, gridRecords[item] != nullptr);
}

void TPickView::KeyToPrevItem(long start) {
  if (start == -1) return;
  long item = PrevPickableItem(this, start);
  if (item < 0) return;
  // Going up enters a grid at its bottom row; an item without a grid, or a grid without rows, uses
  // row 0.
  auto lastRow = [&](long k) {
    const PickGridInfo* g = gridRecords[k];
    return g != nullptr && g->rows > 0 ? static_cast<long>(g->rows - 1) : 0L;
  };
  long row = lastRow(item);
  if (pickStuff.index < 0) {
    for (;;) {
      const PickGridInfo* g = gridRecords[item];
      PickStuff probe{item, static_cast<uint8_t>(g != nullptr ? 1 : 0), {}, 0, row};
      Rect r{};
      GetGridItemRect(&probe, &r);
      if (r.bottom <= viewBounds.bottom) break;
      if (row > 0) {
        --row;
        continue;
      }
      long previous = PrevPickableItem(this, item - 1);
      if (previous < 0) return;
      item = previous;
      row = lastRow(item);
    }
  }
  SetSelectionCell(item, 0, row, gridRecords[item] != nullptr);
}

void TPickView::DirtyAndUpdate() {
  Dirty(nullptr);
  pick_view_input::UpdateScreen();
}

void TPickView::ScrollSelectionIntoView() {
  if (pickStuff.index < 0) return;
  RefVar self(context.Get());
  RefVar setScrollers(SymbolRef("SetScrollers"));
  Rect r{};
  GetGridItemRect(&pickStuff, &r);
  if (r.bottom > viewBounds.bottom) {
    for (;;) {
      GetGridItemRect(&pickStuff, &r);
      if (r.bottom <= viewBounds.bottom) break;
      // An origin that did not move means the list can scroll no further. Without this test a cell
      // that cannot be brought fully into view would keep the loop running forever.
      const long before = OriginY();
      Scroll(RefVar(SymbolRef("down")), 0);
      if (OriginY() == before) break;
    }
    VSSendIfDefined(self, setScrollers);
  } else if (r.top < viewBounds.top) {
    for (;;) {
      GetGridItemRect(&pickStuff, &r);
      if (r.top >= viewBounds.top) break;
      const long before = OriginY();
      Scroll(RefVar(SymbolRef("up")), 0);
      if (OriginY() == before) break;
    }
    VSSendIfDefined(self, setScrollers);
  }
  DirtyAndUpdate();
}

// Movement keys and typing only change pickStuff and meet at the end, where the selection is
// scrolled into view and redrawn. Picking and closing return at once, as either can remove the
// view. Every path returns true, so no key is reported as unhandled.
bool TPickView::HandleKeyDown(unsigned short c, unsigned long key) {
  using namespace pick_view_input;
  TViewOperation operation(this);
  const long s = static_cast<long>(pickStuff.index);
  const PickGridInfo* g = s >= 0 && s < count && gridRecords != nullptr ? gridRecords[s] : nullptr;
  const bool inGrid = g != nullptr && pickStuff.grid != 0;
  switch (c) {
    case 3:
    case 13:
      // 1.
      if (s >= 0) {
        FClicker();
        PostPick(this);
        return true;
      }
      break;
    // Walks down a grid before leaving it: with 3 rows, rows 0, 1 and 2 are visited in the same
    // column, and the next press goes to column 0 of the following pickable item.
    case 9:
    case 31:
      // 2.
      if (inGrid && pickStuff.row + 1 < g->rows)
        ++pickStuff.row;
      else
        KeyToNextItem(s + 1);
      break;
    case 30:
      // 3.
      if (inGrid && pickStuff.row > 0)
        --pickStuff.row;
      else
        KeyToPrevItem(s >= 0 ? s - 1 : static_cast<long>(count - 1));
      break;
    case 28:
    case 29: {
      // 4.
      if (s < 0) {
        // With nothing selected, left and right act only if the first pickable item is a grid:
        // left enters its top row at the last column, right at column 0. Inside a grid both stop
        // at the edges.
        long first = NextPickableItem(this, 0);
        if (first >= 0 && gridRecords[first] != nullptr) {
          const PickGridInfo* fg = gridRecords[first];
          SetSelectionCell(first, c == 28 ? static_cast<long>(std::max<int64_t>(fg->columns - 1, 0)) : 0, 0,
                           true);
        }
      } else if (inGrid) {
        if (c == 28 && pickStuff.column > 0) --pickStuff.column;
        if (c == 29 && pickStuff.column + 1 < g->columns) ++pickStuff.column;
      }
      break;
    }
    default: {
      // 5.
      if (NOTNIL(keyCommands.Get())) {
        // Key commands are tried before the closing keys and before typed text, so an item that
        // has command-w as its own key command is picked and the list is not closed as cancelled.
        long score = 0;
        bool exact = false;
        long match =
            FindKeyCommandInArray(RefVar(keyCommands.Get()), c, key & kModifiersMask, &score, &exact);
        if (match >= 0) {
          const bool grid = gridRecords[match] != nullptr;
          const bool already = s == match && (!grid || (pickStuff.column == 0 && pickStuff.row == 0));
          SetSelectionCell(match, 0, 0, grid);
          if (!already) DirtyAndUpdate();
          if (!operation.Gone()) PostPick(this);
          return true;
        }
      }
      // 6.
      const bool command = (key & kCommandModifier) != 0;
      if (c == 27 || (command && (c == '.' || c == 'w'))) {
        SetAllowKeysThrough(this, TRUEREF);
        // Hide reports a cancel only for a self-closing list, so autoClose is switched on to make
        // this way out count as one.
        autoClose = true;
        CloseList();
        return true;
      }
      if (c == 0) break;
      // 7.
      const auto now = static_cast<int64_t>(Ticks());
      // typeSelectTime is set at each typed key, so the pause is measured from the last key and
      // not from the first.
      if (ISNIL(typeSelectText.Get()) || now - typeSelectTime > typeSelectTimeOut)
        typeSelectText = MakeString("");
      typeSelectTime = now;
      RefVar typed(typeSelectText.Get());
      TRichString typedText(typed);
      if (typedText.TextCount() < kTypeSelectMax) {
        const long units = typedText.TextCount();
        // Makes room for the old text, the new character and a closing zero: 3 characters need 5
        // units, or 10 bytes. Both raw pointers are fetched after the allocation, so an object
        // moved by it cannot leave them stale.
        RefVar longer(AllocateBinary(RefVar(SymbolRef("string")), (units + 2) * 2));
        auto* chars = reinterpret_cast<UniChar*>(BinaryData(longer.Get()));
        std::memcpy(chars, GetCString(typed), static_cast<size_t>(units) * 2);
        chars[units] = c;
        chars[units + 1] = 0;
        typeSelectText = longer;
      }
      RefVar text(typeSelectText.Get());
      TRichString typedNow(text);
      const long n = typedNow.TextCount();
      auto matches = [&](long k) {
        RefVar itemText(GetItemNoText(k));
        if (!IsString(itemText.Get())) return false;
        TRichString candidate(itemText);
        // The shorter text sets the length: typed "Cal" is compared with "Calls" over 3
        // characters, but with "Ca" over 2, so it matches both.
        const long compare = std::min(candidate.TextCount(), n);
        // Both sides over the same number of characters: the typed text is cut to the item's length.
        RefVar typedPrefix(MakeString(GetCString(text), compare));
        TRichString prefix(typedPrefix);
        return candidate.CompareSubStringCommon(&prefix, 0, compare, false) == 0;
      };
      long found = -1;
      // The current item is kept as long as it matches, so typing on does not jump to an earlier
      // match. Otherwise the first match from the top wins, and no match leaves the selection
      // alone.
      if (s >= 0 && IsItemNoPickable(s) && matches(s)) {
        found = s;
      } else {
        for (long k = 0; k < count && found < 0; ++k)
          if (IsItemNoPickable(k) && matches(k)) found = k;
      }
      if (found >= 0) SetSelectionCell(found, 0, 0, false);
      break;
    }
  }
  // 8.
  if (!operation.Gone()) ScrollSelectionIntoView();
  return true;
}

// ----- Functions for scripts -----

namespace pick_view_input {

// The class test makes the downcast valid. A frame without a view, or with a view of another
// class, gives null, and the callers then leave the view work out.
TPickView* PickViewOf(const RefVar& frame) {
  TView* view = GetView(frame);
  return view != nullptr && view->DerivedFrom(kPickViewClass) ? static_cast<TPickView*>(view) : nullptr;
}

Ref FPickViewGetScollerValues(const RefVar& rcvr) {
  TPickView* view = PickViewOf(rcvr);
  return view != nullptr ? view->GetOverflows() : NILREF;
}

Ref FPickViewScroll(const RefVar& rcvr, const RefVar& direction) {
  if (TPickView* view = PickViewOf(rcvr)) view->Scroll(direction, 1);
  return NILREF;
}

Ref FPickViewKeyDown(const RefVar& rcvr, const RefVar& character, const RefVar& key) {
  if (!ISCHAR(character.Get())) _RCHARError(character.Get());
  if (!ISINT(key.Get())) _RINTError(key.Get());
  if (TPickView* view = PickViewOf(rcvr))
    view->HandleKeyDown(static_cast<unsigned short>(RCHAR(character.Get())),
                        static_cast<unsigned long>(RINT(key.Get())));
  return TRUEREF;
}

Ref FGetPopup(const RefVar&) {
  if (gRootView == nullptr || gRootView->popupView == nullptr) return NILREF;
  return gRootView->popupView->context.Get();
}

Ref FClearPopup(const RefVar&) {
  if (gRootView != nullptr && gRootView->popupView != nullptr)
    gRootView->SetPopup(gRootView->popupView, false);
  return NILREF;
}

Ref FDismissPopup(const RefVar&) {
  // Each close makes the pop-up below current again; a close that leaves the pop-up where it was
  // ends the loop.
  while (gRootView != nullptr && gRootView->popupView != nullptr) {
    TView* before = gRootView->popupView;
    gRootView->SetPopup(nullptr, true);
    if (gRootView->popupView == before) break;
  }
  gInhibitPopup = false;
  return NILREF;
}

// The last number is the argument count without the receiver, which each function takes as its
// first parameter; the two must agree.
constexpr SNativeRegistration kPickNatives[] = {
    {"FPickViewGetScollerValues", FPickViewGetScollerValues, 0},
    {"FPickViewScroll", FPickViewScroll, 1},
    {"FPickViewKeyDown", FPickViewKeyDown, 2},
    {"FGetPopup", FGetPopup, 0},
    {"FClearPopup", FClearPopup, 0},
    {"FDismissPopup", FDismissPopup, 0},
};

}  // namespace pick_view_input

void RegisterPickNatives() {
  RegisterNativeFunctions<pick_view_input::kPickNatives>();
}
