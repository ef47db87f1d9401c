// The keyboard view.
#include "views/classes/KeyboardView.h"

#include <algorithm>
#include <string>
#include <utility>

#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/Functions.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/StringParams.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "kernel/UserTime.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Symbols.h"
#include "views/classes/KeyEvents.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewInternal.h"

namespace keyboard_view {

// TrackStroke sends this before it follows the pen, and sends the show command on each way out: no
// key under the first point, a normal end, or an exception.
constexpr long kKeyboardBusyHide = 53;
constexpr long kKeyboardBusyShow = 54;
constexpr long kEighthsPerUnit = 8;
// An open side of a key is pushed this many pixels outward while the clip stays at the key's real
// edge, so that side's line falls outside the clip.
constexpr long kOpenSideReach = 100;
// The legend's text box is widened by this on both sides, so its centre stays the centre of the
// key.
constexpr long kLegendBoxMargin = 3;
// The text buffers are at least one longer than this and start zeroed, so a full legend or result
// is still followed by a zero.
constexpr long kMaxPostedCharacters = 63;
// Bit 24 of a key command's parameter, between the key code that starts at bit 16 and the
// modifiers that start at bit 25.
constexpr long kOnScreenKeyboardBit = 0x1000000;
// One half in 16.16 fixed point.
constexpr Fixed kCentred = 0x8000;
constexpr long kLegendOr = 1;
constexpr long kLegendHilited = 3;

constexpr unsigned long kShiftCode = 56;
constexpr unsigned long kCapsLockCode = 57;
constexpr unsigned long kOptionCode = 58;
constexpr unsigned long kCommandCode = 55;
constexpr unsigned long kControlCode = 59;

// A slot through the context's proto chain, NIL when the view has no context.
Ref KeyboardProto(TView* view, const char* name) {
  RefVar context(view->context.Get());
  if (!IsFrame(context)) return NILREF;
  // found is not passed on, so callers of this helper judge by the value alone.
  long found = 0;
  return GetProtoVariable(context, RefVar(SymbolRef(name)), &found);
}

// The key unit a size of the view gives for a layout of eighths: the size scaled, rounded down by the
// mask of the sizes met.
long UnitSize(long pixels, long eighths, long sizesOred) {
  // A definition without keys has a total of 0; its unit is 0 and the division below is never
  // reached.
  if (eighths == 0) return 0;
  // 210 pixels for 80 eighths give 210 * 8 / 80 = 21. The mask leaves 21 when the sizes have no
  // low bits, makes it 20 when the OR ends in 4 or 2, and 16 when it is odd.
  long unit = pixels * kEighthsPerUnit / eighths;
  return unit & (kCellRounding[sizesOred & 7] | 0xFFF8);
}

// Holds a view's visible region in the current port while the keys it tracks are drawn, and puts the
// port's own back when asked or when it goes.
class TKeyClip {
 public:
  explicit TKeyClip(TView* view) : fView(view) {}
  ~TKeyClip() { Restore(); }
  TKeyClip(const TKeyClip&) = delete;
  TKeyClip& operator=(const TKeyClip&) = delete;
  // Calls while the region is already held do nothing, so the port's own region is saved once and
  // not overwritten by the view's.
  void Hold() {
    if (!fHeld) {
      fPort = GetCurrentPort();
      fSaved = fView->SetupVisRgn();
      fHeld = true;
    }
  }
  void Restore() {
    if (!fHeld) return;
    // Clearing the flag first makes a second call harmless, which the destructor relies on after
    // an explicit Restore. It also lets Hold take the region again for the next key.
    fHeld = false;
    if (fSaved == nullptr) return;
    if (fPort != nullptr) CopyRgn(fSaved, fPort->visRgn);
    DisposeRgn(fSaved);
    fSaved = nullptr;
  }

 private:
  TView* fView;
  // The port that was current at Hold. The saved region goes back into this one, even if another
  // port is current by then.
  GrafPort* fPort = nullptr;
  RgnHandle fSaved = nullptr;
  bool fHeld = false;
};

// The text of a key's result, up to 63 characters: a string's characters, a character, an integer's
// decimal digits, a symbol's name, else the printer's text of the value (a real); its length.
long ResultText(const RefVar& result, UniChar* text) {
  Ref value = result.Get();
  long length = 0;
  // The step through unsigned char keeps bytes above 127 positive: 0xE9 becomes 0x00E9, where a
  // signed char would give 0xFFE9.
  auto append = [&](const char* chars) {
    for (; *chars != 0 && length < kMaxPostedCharacters; ++chars)
      text[length++] = static_cast<UniChar>(static_cast<unsigned char>(*chars));
  };
  if (IsString(result)) {
    const UniChar* chars = GetCString(result);
    const long units = Length(result) / static_cast<long>(sizeof(UniChar));
    // The string's size is only an upper limit; the first zero character ends the text earlier.
    while (length < units && length < kMaxPostedCharacters && chars[length] != 0) {
      text[length] = chars[length];
      ++length;
    }
  } else if (ISCHAR(value)) {
    text[length++] = static_cast<UniChar>(RCHAR(value));
  } else if (ISINT(value)) {
    append(std::to_string(RINT(value)).c_str());
  } else if (IsSymbol(value)) {
    append(SymbolName(value));
  } else if (gObjectTextHook != nullptr && gObjectTextHook(result, text, &length, kMaxPostedCharacters)) {
    // The hook's count is held to the buffer, because the caller uses it to index the text.
    length = std::clamp(length, 0L, kMaxPostedCharacters);
  } else {
    // Drops any count the hook left behind when it reported no text.
    length = 0;
  }
  return length;
}

void UpdateRoot() {
  if (gRootView != nullptr) gRootView->Update();
}

void DispatchKey(TView* receiver, long id, long parameter) {
  // Without an application the command is made and then dropped.
  RefVar command(MakeCommand(static_cast<unsigned long>(id), receiver, parameter));
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
}

}  // namespace keyboard_view

TKeyboardView::TKeyboardView() = default;

TKeyboardView::~TKeyboardView() {
  // The style record exists only once Constructor has made it; a view destroyed before that has
  // nothing to dispose of.
  if (fStyleMade) DisposeStyleRecord(&legendStyle);
}

void TKeyboardView::Constructor(const RefVar& context, TView* parent) {
  using namespace keyboard_view;
  // This comes first because the lookups below go through the view's own context and not through
  // the parameter.
  TView::Constructor(context, parent);
  RefVar index(KeyboardProto(this, "keyArrayIndex"));
  keyArrayIndex = ISINT(index.Get()) ? RINT(index.Get()) : 0;
  resultsAreKeyCodes = NOTNIL(KeyboardProto(this, "keyResultsAreKeycodes"));
  keyDefinitions = KeyboardProto(this, "keyDefinitions");
  RefVar receiver(KeyboardProto(this, "keyReceiverView"));
  keyReceiver = ISNIL(receiver.Get()) ? SymbolRef("viewfrontkey") : receiver.Get();
  RefVar font(GetCacheVariable(kCacheViewFont));
  CreateTextStyleRecord(font, &legendStyle);
  fStyleMade = true;
  // Points into this same object, so the pointer is good only as long as the view stays where it
  // is.
  legendStylePtr = &legendStyle;
  legendOptions = TextOptions{};
  legendOptions.flush = kCentred;
  legendOptions.mode = kLegendOr;
  GetStyleFontInfo(&legendStyle, &legendInfo);
  keySound = NOTNIL(KeyboardProto(this, "keySound"));

  // One pass over the keys: the rows' advances, the widest row, and the sizes met.
  long advances = 0;
  long widest = 0;
  long widthsOred = 0;
  long heightsOred = 0;
  long rowWidth = 0;
  long lastRow = -1;
  TRawKeyIterator keys(keyDefinitions);
  for (bool done = keys.done; !done; done = keys.Next()) {
    // A change of row index marks a row's first key. Only then is slot 0, the row's advance, read
    // and the width count started again.
    if (keys.rowIndex != lastRow) {
      lastRow = keys.rowIndex;
      rowWidth = 0;
      Ref advance = GetArraySlotRef(keys.row.Get(), 0);
      long value = ISINT(advance) ? static_cast<long>(RINT(advance)) : 0;
      advances += value & 0xFF;
      if (lastRow == 0) heightsOred |= value;
    }
    rowWidth += KeyWidth(keys.format);
    // Running widths of 8, 16 and 32 in one row and 12 and 24 in the next leave widest at 32, the
    // longest row's total.
    widest = std::max(widest, rowWidth);
    widthsOred |= KeyWidth(keys.format);
    // The whole format can go into the OR, because UnitSize looks at its low three bits only.
    heightsOred |= static_cast<long>(keys.format);
  }
  unitRect = Rect{0, 0, 0, 0};
  // A view 256 pixels wide whose widest row is 80 eighths gives 256 * 8 / 80 = 25, rounded down.
  // If the key widths are multiples of 8 the mask keeps 25, and the row leaves a few pixels of the
  // view unused.
  unitRect.right = static_cast<int16_t>(UnitSize(viewBounds.right - viewBounds.left, widest, widthsOred));
  unitRect.bottom = static_cast<int16_t>(UnitSize(viewBounds.bottom - viewBounds.top, advances, heightsOred));
}

Ref TKeyboardView::KeySlot(const RefVar& value, long index) {
  // The element is returned as it stands; an array inside the array is not indexed again.
  if (IsArray(value)) return GetArraySlotRef(value.Get(), index);
  if (IsFunction(value)) {
    RefVar self(context.Get());
    // The function runs without arguments on each request, so drawing a key can run it more than
    // once. It should not depend on how often it is called.
    RefVar result(DoScript(self, value, RefVar(MakeArray(0))));
    if (IsArray(result)) return GetArraySlotRef(result.Get(), index);
    return result.Get();
  }
  // A plain value is the same for each keyArrayIndex, so a key that does not change with the state
  // needs no array.
  return value.Get();
}

Ref TKeyboardView::GetLegendRef(TRawKeyIterator& key) {
  // A key without a legend shows its result, so a definition need not give the same character
  // twice.
  RefVar legend(ISNIL(key.legend.Get()) ? key.result.Get() : key.legend.Get());
  return KeySlot(legend, static_cast<long>(keyArrayIndex));
}

Ref TKeyboardView::GetResultRef(TRawKeyIterator& key) {
  return KeySlot(key.result, static_cast<long>(keyArrayIndex));
}

TView* TKeyboardView::GetKeyReceiver(const RefVar& frame, const RefVar& key) {
  TView* view = GetView(frame, key);
  if (view != nullptr) return view;
  // The answer can still be null, with no root view or no key view, so each caller tests it.
  return gRootView != nullptr ? gRootView->keyView : nullptr;
}

// ----- Drawing -----

void TKeyboardView::RealDraw(Rect& area) {
  using namespace keyboard_view;
  RefVar hilited(KeyboardProto(this, "keyHighlightKeys"));
  long hilitedCount = IsArray(hilited) ? Length(hilited) : 0;
  RefVar index(KeyboardProto(this, "keyArrayIndex"));
  // Read again at each drawing, so a script can switch the legends by changing the slot and
  // redrawing. Key presses then use the index of the latest drawing.
  keyArrayIndex = ISINT(index.Get()) ? RINT(index.Get()) : 0;
  PenNormal();
  // Legends and results may be script functions, and a script can remove this view; the loop asks
  // Gone() before it goes on to another key.
  TViewOperation operation(this);
  TVisKeyIterator key(keyDefinitions, unitRect, KeyOrigin());
  bool done = key.done;
  while (!done && !operation.Gone()) {
    // The row is tested once, at its first visible key, and a row outside the area is skipped
    // without looking at its other keys.
    if (key.keyIndex == key.firstVisibleKey && !Intersects(&key.rowRect, &area)) {
      done = key.SkipToStartOfNextRow();
      continue;
    }
    if ((key.format & kKeyHidden) == 0 && Intersects(&key.frameRect, &area)) {
      bool hilite = false;
      // The result is worked out only when there are keys to highlight, which spares running
      // result functions in an ordinary drawing.
      if (hilitedCount > 0) {
        RefVar result(GetResultRef(key));
        for (long k = 0; k < hilitedCount && !hilite; ++k)
          hilite = EQRef(GetArraySlotRef(hilited.Get(), k), result.Get());
      }
      DrawKey(key, hilite, false);
    }
    done = key.Next();
  }
  PenNormal();
}

void TKeyboardView::DrawKeyFrame(TVisKeyIterator& key, bool hilite, bool erase) {
  using namespace keyboard_view;
  Rect frame = key.frameRect;
  // Keeps the key's real rectangle before the open sides move. With an open right side, a key from
  // 20 to 40 is drawn as 20 to 140 but clipped at 40, so no right edge shows.
  Rect clip = frame;
  const int64_t format = key.format;
  const bool open = (format & (kKeyOpenRight | kKeyOpenTop | kKeyOpenBottom | kKeyOpenLeft)) != 0;
  if ((format & kKeyOpenRight) != 0) frame.right = static_cast<int16_t>(frame.right + kOpenSideReach);
  if ((format & kKeyOpenTop) != 0) frame.top = static_cast<int16_t>(frame.top - kOpenSideReach);
  if ((format & kKeyOpenBottom) != 0) frame.bottom = static_cast<int16_t>(frame.bottom + kOpenSideReach);
  if ((format & kKeyOpenLeft) != 0) frame.left = static_cast<int16_t>(frame.left - kOpenSideReach);
  const long oval = KeyRoundness(format);
  // The clip an open key leaves behind. It is this wide rectangle, not the clip that was set
  // before the call.
  const Rect wide{static_cast<int16_t>(kWideOpenTop), static_cast<int16_t>(kWideOpenLeft),
                  static_cast<int16_t>(-kWideOpenTop - 1), static_cast<int16_t>(-kWideOpenLeft - 1)};
  // A hilited key is painted solid, so its frame width plays no part here.
  if (hilite) {
    if (open) ClipRect(&clip);
    PaintRoundRect(&frame, oval, oval);
    if (open) ClipRect(&wide);
    return;
  }
  const long width = KeyFrameWidth(format);
  if (width == 0) return;
  PenSize(width, width);
  if (open) ClipRect(&clip);
  // An ordinary drawing erases the inside unless the low four bits of viewFormat are 1. The
  // tracking code passes erase, because it redraws keys over their earlier state.
  if (erase || (viewFormat & 0xF) != 1) EraseRoundRect(&frame, oval, oval);
  FrameRoundRect(&frame, oval, oval);
  PenNormal();
  if (open) ClipRect(&wide);
}

void TKeyboardView::DrawKey(TVisKeyIterator& key, bool hilite, bool erase) {
  using namespace keyboard_view;
  // The legend is first turned into text or marked as a bitmap, then the hilite is settled, and
  // only then is anything drawn. A legend of another kind therefore leaves the screen untouched.
  RefVar legend(GetLegendRef(key));
  UniChar text[kMaxPostedCharacters + 2] = {};
  long length = 0;
  bool bitmap = false;
  long keyCode = -1;
  Ref value = legend.Get();
  if (IsString(legend)) {
    const UniChar* chars = GetCString(legend);
    long units = Length(legend) / static_cast<long>(sizeof(UniChar));
    while (length < units && length < kMaxPostedCharacters && chars[length] != 0) {
      text[length] = chars[length];
      ++length;
    }
  } else if (ISCHAR(value)) {
    text[length++] = static_cast<UniChar>(RCHAR(value));
  } else if (ISINT(value)) {
    if (resultsAreKeyCodes) {
      keyCode = static_cast<long>(RINT(value));
      // The sign is tested before the cast, since a negative code would become a huge unsigned
      // one. A label of 0 leaves the legend empty, but the frame is still drawn.
      UniChar label = keyCode >= 0 ? KeyLabel(static_cast<unsigned long>(keyCode), false) : 0;
      if (label != 0) text[length++] = label;
    } else {
      std::string digits = std::to_string(RINT(value));
      for (char c : digits)
        text[length++] = static_cast<UniChar>(c);
    }
  } else if (IsFrame(legend) && FrameHasSlotRef(legend.Get(), SymbolRef("bits")) != 0) {
    bitmap = true;
  } else {
    return;  // nothing drawable: the key stays blank, frame and all
  }
  if (resultsAreKeyCodes) {
    // A key with a text legend takes its code from the result. With a result of 56 it is drawn
    // hilited for as long as KeyDown reports that key down, whatever the caller asked for.
    if (keyCode < 0) {
      Ref result = GetResultRef(key);
      if (ISINT(result)) keyCode = static_cast<long>(RINT(result));
    }
    if (keyCode >= 0 && KeyDown(static_cast<unsigned long>(keyCode), false)) hilite = true;
  }
  // The frame goes first, because filling or erasing it would cover the legend.
  DrawKeyFrame(key, hilite, erase);
  const Rect& inner = key.innerRect;
  const long mode = hilite ? kLegendHilited : kLegendOr;
  if (bitmap) {
    Rect bounds{0, 0, 0, 0};
    RefVar boundsFrame(GetFrameSlotRef(legend.Get(), SymbolRef("bounds")));
    if (!IsFrame(boundsFrame) || !FromObject(boundsFrame, bounds)) return;
    long width = bounds.right - bounds.left;
    long height = bounds.bottom - bounds.top;
    Rect at;
    // Inside 10 to 40, a bitmap 20 wide starts at (40 - 20 + 10) / 2 = 15 and ends at 35. One
    // larger than the key sticks out on both sides.
    at.left = static_cast<int16_t>((inner.right - width + inner.left) / 2);
    at.top = static_cast<int16_t>((inner.bottom - height + inner.top) / 2);
    at.right = static_cast<int16_t>(at.left + width);
    at.bottom = static_cast<int16_t>(at.top + height);
    DrawBitmap(legend, &at, mode);
    return;
  }
  if (length == 0) return;
  TextOptions options = legendOptions;
  // For an inner rectangle from 10 to 40 the box is 36 wide and starts at 7, still centred on 25.
  options.width = static_cast<Fixed>((inner.right - inner.left + 2 * kLegendBoxMargin) * 0x10000L);
  options.mode = mode;
  // Centres the ascent and descent together. With an inner rectangle from 10 to 40, ascent 9 and
  // descent 3, the baseline is 9 + (50 - 12) / 2 = 28, so the text spans 19 to 31.
  long baseline = legendInfo.ascent + (inner.top + inner.bottom - legendInfo.ascent - legendInfo.descent) / 2;
  FPoint origin{static_cast<Fixed>((inner.left - kLegendBoxMargin) * 0x10000L),
                static_cast<Fixed>(baseline * 0x10000L)};
  StyleRecord* styles[1] = {legendStylePtr};
  int16_t runs[1] = {static_cast<int16_t>(length)};
  DrawTextOnce(text, length, styles, runs, &origin, &options, nullptr);
}

// ----- Hit testing and tracking -----

bool TKeyboardView::InsideView(Point& point) {
  // The bounds are the cheap first test; a point within them that lies on no key still counts as
  // outside the view.
  if (!PtInRect(point, &viewBounds)) return false;
  TVisKeyIterator key(keyDefinitions, unitRect, KeyOrigin());
  return key.FindEnclosingKey(point);
}

long TKeyboardView::RealDoCommand(const RefVar& command) {
  if (IsFrame(command) && CommandID(command) == kCmdClick) {
    // The command carries the pen unit as a plain integer, so it is looked up among the live units
    // before it is used.
    PUnitPublic* unit = LiveUnit(reinterpret_cast<const void*>(CommandParameter(command)));
    // A stroke that starts on no key is not claimed, and the click goes on to the base class.
    if (unit != nullptr && unit->Stroke() != nullptr && TrackStroke(unit->Stroke())) {
      CommandSetResult(command, 1);
      return 1;
    }
  }
  return TView::RealDoCommand(command);
}

// Polls the pen and keeps two iterators, the key under it now and the one at the poll before. A
// change of key moves the hilite, a held key repeats, and a key that has not repeated is pressed
// once at the end.
bool TKeyboardView::TrackStroke(PStrokePublic* stroke) {
  using namespace keyboard_view;
  TVisKeyIterator current(keyDefinitions, unitRect, KeyOrigin());
  TVisKeyIterator previous(keyDefinitions, unitRect, KeyOrigin());
  BusyBoxSend(kKeyboardBusyHide);
  stroke->InkOff(true);
  UpdateRoot();
  if (!current.FindEnclosingKey(stroke->FirstPoint())) {
    BusyBoxSend(kKeyboardBusyShow);
    return false;
  }
  PenNormal();
  const TTime firstRepeat(kKeyFirstRepeatMilliseconds, kMilliseconds);
  const TTime nextRepeat(kKeyRepeatMilliseconds, kMilliseconds);
  TTime deadline = GetGlobalTime() + firstRepeat;
  // With _noRepeat set the loop ends after its first pass, so the key is hilited, released and
  // pressed once without waiting for the pen to lift.
  bool stop = NOTNIL(KeyboardProto(this, "_noRepeat"));
  TViewOperation operation(this);
  TKeyClip clip(this);
  // The key under the pen before this poll: none at the start.
  bool previousFound = false;
  // No key under the pen is -2 while these start at -1, so the first pass counts as a change.
  // Later polls off the keys compare -2 with -2 and redraw nothing.
  long previousRow = -1;
  long previousKey = -1;
  bool found = false;
  bool repeated = false;
  TExceptionHandler handler;
  // The loop runs under the handler so that an exception from a key's script still puts the clip
  // and the busy box back before it is passed on.
  Exception* failure = handler.Run([&] {
    for (;;) {
      found = current.FindEnclosingKey(stroke->FinalPoint());
      const long row = found ? current.rowIndex : -2;
      const long index = found ? current.keyIndex : -2;
      if (row == previousRow && index == previousKey) {
        Wait(1);
      } else {
        clip.Hold();
        // The old key's release and the new key's hilite are drawn inside one bracket, so they
        // reach the screen together.
        StartDrawing(nullptr, nullptr);
        if (previousFound && (previous.format & kKeyHilites) != 0) DrawKey(previous, false, true);
        if (found && (current.format & kKeyHilites) != 0) DrawKey(current, true, true);
        StopDrawing(nullptr, nullptr);
        // Each new key starts the long delay afresh, and clearing repeated lets it fire on lift if
        // it is not held long enough to repeat.
        deadline = GetGlobalTime() + firstRepeat;
        repeated = false;
        current.CopyInto(&previous);
        previousFound = found;
        previousRow = row;
        previousKey = index;
      }
      if (operation.Gone() || stroke->Done() || stop) break;
      stop = false;
      // A held key fires soon after 600 ms and then about every 200 ms. The next deadline is
      // counted from the end of the press, so a slow script stretches the interval instead of
      // piling up presses.
      if (found && deadline < GetGlobalTime()) {
        // A press can update other views through the root view, so the port gets its own visible
        // region back first.
        clip.Restore();
        // A modifier key answers true and ends the loop; repeating it would switch it on and off.
        stop = DoKey(current);
        deadline = GetGlobalTime() + nextRepeat;
        repeated = true;
      }
    }
    // After the loop's last pass previous is the same key as current. A pen that ends off the keys
    // presses nothing, and its last hilite was already removed in the loop.
    if (!operation.Gone() && found) {
      StartDrawing(nullptr, nullptr);
      if ((previous.format & kKeyHilites) != 0) DrawKey(previous, false, true);
      if (!repeated) {
        clip.Restore();
        DoKey(previous);
      }
      StopDrawing(nullptr, nullptr);
    }
  });
  if (failure != nullptr) {
    clip.Restore();
    BusyBoxSend(kKeyboardBusyShow);
    handler.PassOn();
  }
  BusyBoxSend(kKeyboardBusyShow);
  clip.Restore();
  return true;
}

// ----- Pressing keys -----

bool TKeyboardView::DoKey(TVisKeyIterator& key) {
  RefVar result(GetResultRef(key));
  RefVar args(MakeArray(1));
  SetArraySlotRef(args.Get(), 0, result.Get());
  bool ran = false;
  TViewOperation operation(this);
  RefVar answer(RunCacheScript(kCacheKeyPressScript, args, true, &ran));
  bool handled = false;
  // Without a velt_feature slot, merely having a key press script takes the key over. With the
  // slot, the script must answer non-NIL, or the default handling follows.
  if (ran) handled = ISNIL(keyboard_view::KeyboardProto(this, "velt_feature")) || NOTNIL(answer.Get());
  if (!handled && !operation.Gone()) HandleKeyPress(key, result);
  // The answer depends on the code alone, so a modifier handled by the script stops the repeat
  // too.
  return resultsAreKeyCodes && ISINT(result.Get()) && RINT(result.Get()) >= 0 &&
         IsModifierKeyCode(static_cast<unsigned long>(RINT(result.Get())));
}

void TKeyboardView::HandleKeyPress(TVisKeyIterator&, const RefVar& result) {
  using namespace keyboard_view;
  TViewOperation operation(this);
  // Results that are not key codes go out as plain characters and leave the soft key map alone.
  if (!resultsAreKeyCodes || !ISINT(result.Get())) {
    if (keySound) FPlaySound(RefVar(KeyboardProto(this, "keySound")));
    PostKeypressCommands(result);
    UpdateRoot();
    return;
  }
  const long code = static_cast<long>(RINT(result.Get()));
  // The modifiers are read before any KeyIn call, because the branches below change them and the
  // command must carry the state the key was pressed with.
  const unsigned long mods = Modifiers(false);
  const bool optionDown = KeyDown(kOptionCode, false);
  const bool commandDown = KeyDown(kCommandCode, false);
  const bool controlDown = KeyDown(kControlCode, false);
  const bool shiftDown = KeyDown(kShiftCode, false);
  const bool capsDown = KeyDown(kCapsLockCode, false);
  // A press that changes the dead key state can change what the keys show, so the state is
  // compared afterwards and a difference redraws the keyboard.
  const int64_t dead = gSoftKeyDeadState;
  UniChar ch = 0;
  bool redraw = false;
  if (code < 0 || code >= static_cast<long>(kKeyMapCodes)) {
    ch = 0;  // no key of the map: nothing to press
  } else if (code == static_cast<long>(kCommandCode) || code == static_cast<long>(kOptionCode) ||
             code == static_cast<long>(kControlCode)) {
    // These modifiers toggle: one tap holds the key down and the next releases it.
    KeyIn(static_cast<unsigned long>(code), !KeyDown(static_cast<unsigned long>(code), false), this);
    redraw = true;
  } else if (code == static_cast<long>(kShiftCode)) {
    KeyIn(kShiftCode, !shiftDown, this);
    // Shift and Caps Lock are kept from being held together: pressing one releases the other.
    if (capsDown) KeyIn(kCapsLockCode, false, this);
    redraw = true;
  } else if (code == static_cast<long>(kCapsLockCode)) {
    KeyIn(kCapsLockCode, true, this);
    KeyIn(kCapsLockCode, false, this);
    if (shiftDown) KeyIn(kShiftCode, false, this);
    redraw = true;
  } else {
    const unsigned long key = static_cast<unsigned long>(code);
    ch = KeyIn(key, true, this);
    KeyIn(key, false, this);
    // A held modifier applies to one key: tap Shift, then a letter, and Shift is released after
    // the letter. Caps Lock is not in this list, so it stays.
    const std::pair<unsigned long, bool> sticky[] = {{kShiftCode, shiftDown},
                                                     {kOptionCode, optionDown},
                                                     {kCommandCode, commandDown},
                                                     {kControlCode, controlDown}};
    for (const auto& [modifier, down] : sticky) {
      if (!down) continue;
      KeyIn(modifier, false, this);
      redraw = true;
    }
  }
  if (dead != gSoftKeyDeadState) redraw = true;
  if (redraw && !operation.Gone()) {
    Dirty(nullptr);
    UpdateRoot();
  }
  // Modifiers, codes outside the map and keys that give no character send no command.
  if (ch != 0) {
    RefVar self(context.Get());
    // A view that is gone counts as having no receiver.
    TView* receiver = operation.Gone() ? nullptr : GetKeyReceiver(self, keyReceiver);
    if (receiver == nullptr) {
      if (gRootView != nullptr)
        gRootView->RunScript(RefVar(SymbolRef("SysBeep")), RefVar(MakeArray(0)), true);
      UpdateRoot();
      return;
    }
    if (keySound) FPlaySound(RefVar(KeyboardProto(this, "keySound")));
    // The character fills the low 16 bits. Character 0x64 from code 2 without modifiers gives
    // 0x1020064.
    const long value = static_cast<long>(ch | (static_cast<unsigned long>(code) << 16) | (mods << 25) |
                                         kOnScreenKeyboardBit);
    DispatchKey(receiver, kCmdKeyDown, value);
    if (!operation.Gone()) {
      // The key down command may have removed or changed the receiver, so it is looked up again
      // before the key up.
      receiver = GetKeyReceiver(self, keyReceiver);
      if (receiver != nullptr) DispatchKey(receiver, kCmdKeyUp, value);
    }
  }
  UpdateRoot();
}

void TKeyboardView::PostKeypressCommands(const RefVar& result) {
  using namespace keyboard_view;
  UniChar text[kMaxPostedCharacters + 1] = {};
  const long length = ResultText(result, text);
  RefVar self(context.Get());
  // The context and receiver are held in locals and GetKeyReceiver is static, so the loop does not
  // touch the view, which a command may remove.
  RefVar receiverKey(keyReceiver.Get());
  for (long k = 0; k < length; ++k) {
    // Looked up for each character, since a command can move the key view. The text "ab" sends
    // down and up for a, then down and up for b, and the rest is dropped once no receiver is
    // found.
    TView* receiver = GetKeyReceiver(self, receiverKey);
    if (receiver == nullptr) return;
    DispatchKey(receiver, kCmdKeyDown, text[k]);
    DispatchKey(receiver, kCmdKeyUp, text[k]);
  }
}

void RegisterKeyboardViewClass() {
  RegisterViewClass(kKeyboardViewClass, [] { return static_cast<TView*>(new TKeyboardView); });
}
