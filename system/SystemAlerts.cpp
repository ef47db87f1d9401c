// The alert dialogs (placing, drawing, button tracking, removing), the ready-made dialogs over the ROM's
// bounds frames, and the alert manager world with its stack of dialog copies.
#include "system/SystemAlerts.h"

#include <algorithm>
#include <cstring>

#include "base/Memory.h"
#include "graphics/ScreenBridge.h"
#include "kernel/NameServer.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/KernelErrors.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "recognition/framework/TabletBuffer.h"
#include "system/AlertDrawing.h"

// Draws alert dialogs into the pixel map of gAlertScreenInfo, copies them to the screen and polls
// the pen until a dialog is done. DisplayAlert works out gDisplayRect, DrawAlert derives the
// buttons' hit rectangles from it, CheckButton tests the pen against those, and RemoveAlert clears
// the same area, so the calls must come in that order. The display rectangle and the saved polling
// mode are single globals, which means one alert must be removed before another is displayed. The
// manager's handler copies a client's dialog, puts it at the front of a list and shows it; the
// idle procedure then checks the front alert, drops finished ones and brings back those beneath.
Rect gDisplayRect = {0, 0, 0, 0};
// Written by DisplayAlert and put back by RemoveAlert. There is room for one saved mode only, so a
// second DisplayAlert before the removal would overwrite it with the mode the first one set.
unsigned char gLastPollingState = 0;

namespace system_alerts {
namespace {

constexpr UniChar kCarriageReturn = 0x0D;
constexpr UniChar kSpace = 0x20;
constexpr long kLineGap = 2;  // pixels between wrapped lines

// The terminator counts as a break too, so a last word that ends just where the width runs out is
// kept whole.
bool IsBreak(UniChar c) {
  return c == 0 || c == kCarriageReturn || c == kSpace;
}

// Every glyph passes through the one shared gAlertGlyphPixMap, so each must be drawn before the
// next is fetched.
void DrawRun(TAlertGlyph& glyphs, const UniChar* text, long count, long y, long x) {
  for (long i = 0; i < count; ++i) {
    // A carriage return ends a line; it has no picture of its own.
    if (text[i] == kCarriageReturn) continue;
    long advance = glyphs.GetAlertGlyph(text[i], &gAlertGlyphPixMap);
    DrawDChar(y, x, &gAlertGlyphPixMap);
    x += advance;
  }
}

// How many characters of text the wrapped line that begins there takes.
long WrappedLineLength(TAlertGlyph& glyphs, const UniChar* text, long width) {
  // A carriage return at the start of a line is taken alone, so it uses up one line's height and
  // draws nothing.
  if (text[0] == kCarriageReturn) return 1;
  long sum = 0;
  long i = 0;
  for (; text[i] != 0; ++i) {
    sum += glyphs.GetAlertGlyphWidth(text[i]);
    // A line whose advances add up to exactly the width already counts as too long; DrawCentred,
    // in contrast, accepts an exact fit.
    if (sum >= width) break;
  }
  if (text[i] == 0 && sum < width) return i;  // everything left fits
  long overflow = i;                          // the character whose advance reached the width
  // The first character alone fills the width. The 0 tells DrawWrapped to stop, since it could not
  // move forward.
  if (overflow == 0) return 0;
  if (IsBreak(text[overflow])) return overflow;
  // Backs up to the last break so that a word is not split. With 10-pixel glyphs and a width of
  // 80, "hello world" reaches 80 at index 7 and backs up to the space at 5, so "hello" is taken.
  // With no break after index 0 the word is cut at the overflow.
  for (long k = overflow; k >= 1; --k)
    if (IsBreak(text[k])) return k;
  return overflow;
}

void DrawWrapped(TAlertGlyph& glyphs, const UniChar* text, const Rect& bounds) {
  long height = glyphs.GetAlertHeight();
  long width = bounds.right - bounds.left;
  // A zero-width item has no room to measure in: it draws nothing.
  if (width <= 0) return;
  const UniChar* line = text;
  // A line is drawn only if its full height fits. With a height of 10, the gap of 2 and bounds
  // from 0 to 34, lines start at 0, 12 and 24, and the last ends exactly at 34.
  for (long y = bounds.top; *line != 0 && y + height <= bounds.bottom; y += height + kLineGap) {
    long taken = WrappedLineLength(glyphs, line, width);
    if (taken == 0) return;  // every later line would take nothing as well
    DrawRun(glyphs, line, taken, y, bounds.left);
    line += taken;
    // Spaces at the wrap are dropped so that the next line starts at the left edge with a word. A
    // carriage return is left in place for WrappedLineLength.
    while (*line == kSpace)
      ++line;
  }
}

// Draws a single line and leaves out what does not fit. With 10-pixel glyphs and a width of 45,
// five characters add up to 50, the fifth is dropped, and the remaining 40 pixels start 2 pixels
// in from the left.
void DrawCentred(TAlertGlyph& glyphs, const UniChar* text, const Rect& bounds) {
  long height = glyphs.GetAlertHeight();
  long width = bounds.right - bounds.left;
  if (width <= 0) return;
  long sum = 0;
  long count = 0;
  long last = 0;
  while (text[count] != 0 && sum < width) {
    last = glyphs.GetAlertGlyphWidth(text[count]);
    sum += last;
    ++count;
  }
  if (sum > width) {
    --count;
    sum -= last;
  }
  if (count <= 0) return;
  long y = bounds.top + (bounds.bottom - bounds.top - height) / 2;
  long x = bounds.left + (width - sum) / 2;
  DrawRun(glyphs, text, count, y, x);
}

// Answers an empty rectangle when the table is not there, the index is past its end or the entry
// is no bounds frame, because BoundsFrom leaves the zeros alone on failure.
Rect ROMBounds(long index) {
  Rect rect{0, 0, 0, 0};
  if (gMagicPointerTables[0] != nullptr && index < gMagicPointerTableCounts[0])
    BoundsFrom(gMagicPointerTables[0][index], &rect);
  return rect;
}

// Keeps the text pointer without copying the characters. The hit rectangle stays empty until
// DrawAlert fills it.
void InitItem(TAlertItem* item, const Rect& bounds, const UniChar* text) {
  item->bounds = bounds;
  item->text = text;
  item->hitRect = Rect{0, 0, 0, 0};
}

// Rounds up to the alignment of an item, which must be a power of two for the mask to work. With 8
// bytes, 73 becomes 80 and 80 stays 80.
unsigned long Aligned(unsigned long value) {
  return (value + alignof(TAlertItem) - 1) & ~(alignof(TAlertItem) - 1);
}

// The bytes of the item arrays lie within the block: false when not (sizes in 64 bits).
bool ItemsWithin(unsigned long offset, unsigned long count, unsigned long size) {
  // With no items the offset is not looked at, so a dialog without buttons may leave it at 0.
  if (count == 0) return true;
  // An offset inside the header would lay items over the dialog's own fields.
  if (offset < kAlertDialogHeaderSize || offset % alignof(TAlertItem) != 0) return false;
  // The sum is made in 128 bits because a huge count could wrap in 64: 2^61 items of 24 bytes come
  // to 3 * 2^64, which would look like 0 and pass.
  unsigned __int128 end =
      static_cast<unsigned __int128>(offset) + static_cast<unsigned __int128>(count) * sizeof(TAlertItem);
  return end <= size;
}

// Two null texts are equal, but a null text differs from an empty one. The loop stops at the first
// difference or at the end of a, and the last comparison then settles both cases.
bool SameText(const UniChar* a, const UniChar* b) {
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The hit rectangles are left out on purpose: a shown copy has them filled while a fresh request
// does not, and comparing them would make equal alerts differ.
bool SameItems(TAlertItem* a, TAlertItem* b, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) {
    if (std::memcmp(&a[i].bounds, &b[i].bounds, sizeof(Rect)) != 0 || !SameText(a[i].text, b[i].text))
      return false;
  }
  return true;
}

// The byte offset of an item array within its dialog's block.
unsigned long OffsetInDialog(const TAlertDialog* dialog, const TAlertItem* items) {
  return static_cast<unsigned long>(reinterpret_cast<const char*>(items) -
                                    reinterpret_cast<const char*>(dialog));
}

// The pointer leaves the list before its block is freed, so the list does not hold a freed alert.
// The alert must not be used after this call.
void DropAlert(CList* alerts, TAlertDialog* alert) {
  alerts->Remove(alert);
  DisposeAlertCopy(alert);
}

}  // namespace
}  // namespace system_alerts

namespace sa = system_alerts;

// ----- Items -----

void TAlertItem::DrawText(bool centred) const {
  if (text == nullptr || text[0] == 0) return;
  TAlertGlyph glyphs;
  if (centred)
    sa::DrawCentred(glyphs, text, bounds);
  else
    sa::DrawWrapped(glyphs, text, bounds);
}

void TAlertItem::DrawButton() const {
  if (text == nullptr || text[0] == 0) return;
  long top = bounds.top;
  long left = bounds.left;
  long bottom = bounds.bottom;
  long right = bounds.right;
  // The outer lines start and end two pixels short of the corners, which cuts them; the inner
  // frame below runs corner to corner.
  DrawDLine(top, left + 2, top, right - 2);
  DrawDLine(top + 2, left, bottom - 2, left);
  DrawDLine(top + 2, right, bottom - 2, right);
  DrawDLine(bottom, left + 2, bottom, right - 2);
  // The inner frame, (top + 1, left + 1) to (bottom - 1, right - 1) inclusive.
  DrawDLine(top + 1, left + 1, top + 1, right - 1);
  DrawDLine(top + 1, right - 1, bottom - 1, right - 1);
  DrawDLine(bottom - 1, right - 1, bottom - 1, left + 1);
  DrawDLine(top + 1, left + 1, bottom - 1, left + 1);
  DrawText(true);
}

// ----- Dialogs -----

TAlertDialog::TAlertDialog()
    : fBounds{0, 0, 0, 0},
      fTextItemCount(0),
      fButtonCount(0),
      fTextItemsOffset(0),
      fButtonsOffset(0),
      fSize(0),
      fFilterProc(nullptr),
      fFilterProcData(nullptr),
      fFilterData(nullptr) {}

// Places the alert a quarter of the way down, centred, with its height rounded up to a multiple of
// 8 and its width to a multiple of 32. On a screen 320 wide and 480 high, a dialog 200 wide and
// 100 high gets top 120, height 104, width 224 and left 48.
long TAlertDialog::DisplayAlert() {
  // The old mode must be read before the next line replaces it.
  gLastPollingState = GetTabletPolling();
  SetTabletPolling(1);
  const Rect& screen = gAlertScreenInfo.pixelMap.bounds;
  long top = (screen.bottom / 4) & ~7L;
  long height = (fBounds.bottom - fBounds.top + 7) & ~7L;
  long width = (fBounds.right - fBounds.left + 31) & ~31L;
  long left = (screen.right - width) / 2;
  gDisplayRect = Rect{static_cast<int16_t>(top), static_cast<int16_t>(left),
                      static_cast<int16_t>(top + height), static_cast<int16_t>(left + width)};
  // RemoveAlert undoes these two calls under the same test. gDisplayRect must be set by now, as
  // StartDrawing is given it.
  if (!IsSuperMode()) {
    BlockLCDActivity(true);
    StartDrawing(&gAlertScreenInfo.pixelMap, &gDisplayRect);
  }
  DrawAlert();
  return 0;
}

// Copies the dialog's part of the pixel map to its place on the screen; without a driver or pixel
// bits it does nothing. The calls get local copies of the rectangles, so neither fBounds nor
// gDisplayRect can change through them.
void TAlertDialog::BlitAlert() {
  if (gAlertScreenInfo.driver == nullptr || GetPixelMapBits(&gAlertScreenInfo.pixelMap) == nullptr) return;
  Rect source = fBounds;
  Rect destination = gDisplayRect;
  gAlertScreenInfo.driver->Blit(&gAlertScreenInfo.pixelMap, &source, &destination, 0);
  NoteScreenCovered(&destination);
}

// Redraws the whole dialog in the pixel map and copies it to the screen once at the end. It also
// sets the hit rectangles, so CheckButton has nothing valid to test before the first call.
void TAlertDialog::DrawAlert() {
  if (fSize == 0) return;
  PaintDRect(fBounds, kAlertClearPixels);
  FrameDRect(fBounds, kAlertSetPixels);
  Rect inner = fBounds;
  InsetDRect(&inner, 1, 1);
  FrameDRect(inner, kAlertSetPixels);
  TAlertItem* texts = TextItems();
  for (unsigned long i = 0; i < fTextItemCount; ++i)
    texts[i].DrawText(false);
  TAlertItem* buttons = Buttons();
  for (unsigned long i = 0; i < fButtonCount; ++i) {
    TAlertItem& button = buttons[i];
    button.DrawButton();
    // Moves the button to screen coordinates, shifted 2 down and 1 left. With the display
    // rectangle at top 120 and left 48, a button at (60, 20, 80, 90) gets (182, 67, 202, 137). The
    // sum takes no account of fBounds.top and left.
    button.hitRect = Rect{static_cast<int16_t>(button.bounds.top + gDisplayRect.top + 2),
                          static_cast<int16_t>(button.bounds.left + gDisplayRect.left - 1),
                          static_cast<int16_t>(button.bounds.bottom + gDisplayRect.top + 2),
                          static_cast<int16_t>(button.bounds.right + gDisplayRect.left - 1)};
  }
  BlitAlert();
}

// Returns at once when no pen point is to be had, but once the pen is down it holds the caller
// until the pen lifts. The answer is the button under the pen at that moment, or kAlertNoButton if
// it lifts elsewhere.
unsigned long TAlertDialog::CheckButton() {
  if (fButtonCount == 0) return kAlertNoButton;
  TAlertItem* buttons = Buttons();
  long point[2];
  if (AlertGetPoint(point) != 0) return kAlertNoButton;
  for (;;) {
    unsigned long chosen = kAlertNoButton;
    // Where hit rectangles overlap, the button with the lowest index wins.
    for (unsigned long i = 0; i < fButtonCount && chosen == kAlertNoButton; ++i)
      if (PtInDRect(point[0], point[1], buttons[i].hitRect)) chosen = i;
    if (chosen == kAlertNoButton) {
      // On no button: poll on until the pen comes up there.
      if (AlertGetPoint(point) != 0) return kAlertNoButton;
      continue;
    }
    const Rect& bounds = buttons[chosen].bounds;
    // Stays within the two-pixel outline and uses the pixel map's coordinates, unlike the hit
    // rectangle. A button at (60, 20, 80, 90) gives (62, 22, 79, 89).
    Rect inside{static_cast<int16_t>(bounds.top + 2), static_cast<int16_t>(bounds.left + 2),
                static_cast<int16_t>(bounds.bottom - 1), static_cast<int16_t>(bounds.right - 1)};
    InvertDRect(inside);
    BlitAlert();
    for (;;) {
      // On this return the button is still highlighted; only sliding off it leads to the second
      // inversion.
      if (AlertGetPoint(point) != 0) return chosen;
      if (!PtInDRect(point[0], point[1], buttons[chosen].hitRect)) break;
    }
    // Inverting the same rectangle again restores the button. The outer loop then tests the point
    // already read, so the pen can slide straight onto another button.
    InvertDRect(inside);
    BlitAlert();
  }
}

// A filter alone decides when the alert is done. It is asked on every check, even with
// kAlertNoButton, which is how an alert without buttons can end. Without a filter, a chosen button
// ends it.
bool TAlertDialog::CheckAlertDone(unsigned long* button) {
  *button = CheckButton();
  if (fFilterProc != nullptr) return fFilterProc(fFilterProcData, *button, fFilterData);
  return *button != kAlertNoButton;
}

// Undoes DisplayAlert: clears the dialog in the pixel map and on the screen, releases the screen
// and restores the polling mode. It relies on gDisplayRect still belonging to this alert, and it
// does not bring back what lay underneath.
void TAlertDialog::RemoveAlert() {
  PaintDRect(fBounds, kAlertClearPixels);
  BlitAlert();
  if (!IsSuperMode()) {
    BlockLCDActivity(false);
    StopDrawing(&gAlertScreenInfo.pixelMap, &gDisplayRect);
  }
  SetTabletPolling(gLastPollingState);
}

// Shows the alert and holds the calling task until it is done. The answer is kAlertNoButton when a
// filter ends the alert without a choice.
long TAlertDialog::Alert(unsigned long* button) {
  DisplayAlert();
  unsigned long chosen = kAlertNoButton;
  while (!CheckAlertDone(&chosen))
    AlertPollWait();
  *button = chosen;
  RemoveAlert();
  return 0;
}

bool BoundsFrom(Ref frame, Rect* rect) {
  if (!IsFrame(frame)) return false;
  const char* names[] = {"top", "left", "bottom", "right"};
  // The values are gathered here first, so a bad third slot cannot leave the caller's rectangle
  // half written.
  int16_t values[4];
  for (int i = 0; i < 4; ++i) {
    RefVar tag(Intern(names[i]));
    Ref value = GetFrameSlotRef(frame, tag.Get());
    if (!ISINT(value)) return false;
    // Keeps 16 bits only: a slot of 40000 would come out as -25536.
    values[i] = static_cast<int16_t>(RINT(value));
  }
  *rect = Rect{values[0], values[1], values[2], values[3]};
  return true;
}

// The items are members right behind the header, so offsets from this describe them and fSize
// covers them. With a 72-byte header, the text lies at 72, the button at 96 and the size is 120.
TOSErrorAlertDialog::TOSErrorAlertDialog() {
  fTextItemCount = 1;
  fButtonCount = 1;
  fTextItemsOffset = sa::OffsetInDialog(this, &fText);
  fButtonsOffset = sa::OffsetInDialog(this, &fButton);
  fSize = sizeof(TOSErrorAlertDialog);
  fBounds = sa::ROMBounds(kROMIndex_koserroralertbounds);
  sa::InitItem(&fText, sa::ROMBounds(kROMIndex_koserroralerttextbounds), nullptr);
  sa::InitItem(&fButton, sa::ROMBounds(kROMIndex_koserroralertbutton0bounds), nullptr);
}

// Only the pointers are kept, so the strings must live as long as the dialog is used.
void TOSErrorAlertDialog::Init(const UniChar* text, const UniChar* buttonText) {
  fText.text = text;
  fButton.text = buttonText;
}

TErasePersistentDataAlert::TErasePersistentDataAlert() {
  fTextItemCount = 1;
  fButtonCount = 2;
  fTextItemsOffset = sa::OffsetInDialog(this, &fText);
  // The offset names the first of two adjacent buttons; Buttons() indexes the second from there.
  fButtonsOffset = sa::OffsetInDialog(this, fButtons);
  fSize = sizeof(TErasePersistentDataAlert);
  fBounds = sa::ROMBounds(kROMIndex_koserroralertbounds);
  sa::InitItem(&fText, sa::ROMBounds(kROMIndex_koserroralerttextbounds), nullptr);
  sa::InitItem(&fButtons[0], sa::ROMBounds(kROMIndex_koserroralertbutton0bounds), nullptr);
  sa::InitItem(&fButtons[1], sa::ROMBounds(kROMIndex_koserroralertbutton1bounds), nullptr);
}

void TErasePersistentDataAlert::Init(const UniChar* text, const UniChar* button0Text,
                                     const UniChar* button1Text) {
  fText.text = text;
  fButtons[0].text = button0Text;
  fButtons[1].text = button1Text;
}

void TErasePersistentDataAlert::Init(const Rect& textBounds, const UniChar* text, const UniChar* button0Text,
                                     const UniChar* button1Text) {
  // The new text bounds stay in force for later calls of the Init without bounds.
  fText.bounds = textBounds;
  Init(text, button0Text, button1Text);
}

// ----- Copies -----
//
// A copy is one block: the dialog's `fSize` bytes, then (from the next pointer boundary) every item's
// text, each NUL-terminated; the copy's items point at their texts in the block.

bool AlertDialogIsWhole(const TAlertDialog* dialog) {
  // Checks sizes and offsets, not the text pointers. It must come before CopyAlertDialog, which
  // reads fSize bytes and both item arrays without testing them.
  if (dialog == nullptr || dialog->fSize < kAlertDialogHeaderSize) return false;
  return sa::ItemsWithin(dialog->fTextItemsOffset, dialog->fTextItemCount, dialog->fSize) &&
         sa::ItemsWithin(dialog->fButtonsOffset, dialog->fButtonCount, dialog->fSize);
}

// Measures the texts, allocates one block, then fills it. With an fSize of 120, two-byte
// characters and the texts "Hi" and "OK", the texts take 6 bytes each, lie at 120 and 126, and the
// block is 132 bytes. The filter pointers are copied as they are, so what they point at must
// outlive the copy.
TAlertDialog* CopyAlertDialog(const TAlertDialog* dialog) {
  auto* source = const_cast<TAlertDialog*>(dialog);
  unsigned long textBytes = 0;
  auto count = [&](TAlertItem* items, unsigned long n) {
    for (unsigned long i = 0; i < n; ++i)
      if (items[i].text != nullptr)
        textBytes += (static_cast<unsigned long>(Ustrlen(items[i].text)) + 1) * sizeof(UniChar);
  };
  count(source->TextItems(), source->fTextItemCount);
  count(source->Buttons(), source->fButtonCount);
  unsigned long textsAt = sa::Aligned(source->fSize);
  auto* block = reinterpret_cast<char*>(NewPtr(static_cast<Size>(textsAt + textBytes)));
  if (block == nullptr) return nullptr;
  // The item offsets are relative to the block, so they hold in the copy unchanged; only the text
  // pointers need moving.
  std::memcpy(block, source, source->fSize);
  auto* copy = reinterpret_cast<TAlertDialog*>(block);
  char* next = block + textsAt;
  auto move = [&](TAlertItem* items, unsigned long n) {
    for (unsigned long i = 0; i < n; ++i) {
      if (items[i].text == nullptr) continue;
      // Lengths are measured a second time here, so the source texts must not change between the
      // two passes or the block would be too small.
      size_t bytes = (static_cast<size_t>(Ustrlen(items[i].text)) + 1) * sizeof(UniChar);
      std::memcpy(next, items[i].text, bytes);
      items[i].text = reinterpret_cast<const UniChar*>(next);
      next += bytes;
    }
  };
  move(copy->TextItems(), copy->fTextItemCount);
  move(copy->Buttons(), copy->fButtonCount);
  return copy;
}

void DisposeAlertCopy(TAlertDialog* copy) {
  DisposPtr(reinterpret_cast<Ptr>(copy));
}

// The counts are compared before the items, so one count serves both arrays. The filter procedure
// and its data must match as well.
bool SameAlert(TAlertDialog* a, TAlertDialog* b) {
  if (a->fSize != b->fSize || std::memcmp(&a->fBounds, &b->fBounds, sizeof(Rect)) != 0 ||
      a->fTextItemCount != b->fTextItemCount || a->fButtonCount != b->fButtonCount ||
      a->fTextItemsOffset != b->fTextItemsOffset || a->fButtonsOffset != b->fButtonsOffset ||
      a->fFilterProc != b->fFilterProc || a->fFilterProcData != b->fFilterProcData ||
      a->fFilterData != b->fFilterData)
    return false;
  return sa::SameItems(a->TextItems(), b->TextItems(), a->fTextItemCount) &&
         sa::SameItems(a->Buttons(), b->Buttons(), a->fButtonCount);
}

// ----- The manager -----

long InitAlertManager() {
  auto* manager = new TAlertManager;
  return manager->Init(kAlertManagerName, true, kAlertManagerStackSize);
}

long TAlertManager::MainConstructor() {
  if (long result = TAppWorld::MainConstructor()) return result;
  fAlerts = new CList;
  fMessage = new TUAsyncMessage;
  fHandler = new TAlertEventHandler;
  if (long result = fHandler->Init(this)) return result;
  return fMessage->Init(false);
}

// The manager is stored first because both the event and the idle procedure reach the list through
// it.
long TAlertEventHandler::Init(TAlertManager* manager) {
  fManager = manager;
  if (long result = TAEventHandler::Init(kAlertEventId, kSystemEventClass)) return result;
  return InitIdler(kAlertIdleMilliseconds, kMilliseconds, 0, true);
}

// When 'velt' has no registered port the request is dropped without a word. The event and the
// message are members, so they outlast this call.
void TAlertManager::RequestRedraw() {
  PixelMap screen{};
  GetGrafInfo(kGrafInfoPixelMap, &screen);
  fRedraw.fBounds = screen.bounds;
  TUNameServer names;
  unsigned long port = 0;
  unsigned long spec = 0;
  if (names.Lookup("velt", "TUPort", &port, &spec) != 0 || port == 0) return;
  TUPort velt(port);
  velt.SendGoo(fMessage->GetMsgId(), 0, &fRedraw, sizeof fRedraw, 0, 1);
  velt.DetachId();
}

void TAlertEventHandler::AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent* event) {
  auto* request = static_cast<TAlertEvent*>(event);
  // The reply is set up first so that every early return still answers the client with fResult.
  SetReply(sizeof(TAlertEvent), event);
  request->fResult = 0;
  if (request->fDialog == nullptr) {
    request->fResult = kOSErrBadParameter;
    return;
  }
  if (request->fRequest != kAlertShowRequest) return;
  TAlertDialog* dialog = request->fDialog;
  if (!AlertDialogIsWhole(dialog)) {
    request->fResult = kOSErrBadParameter;
    return;
  }
  CList* alerts = fManager->Alerts();
  auto* shown = static_cast<TAlertDialog*>(alerts->At(0));
  // Repeating the alert on show succeeds without stacking it again. Only the front one is
  // compared, so A, B, A makes three entries.
  if (shown != nullptr && SameAlert(shown, dialog)) return;
  TAlertDialog* copy = CopyAlertDialog(dialog);
  if (copy == nullptr) {
    request->fResult = kOSErrNoMemory;
    return;
  }
  // The copy is in the list before the screen is touched, so a failure leaves the old alert
  // showing.
  request->fResult = alerts->InsertAt(0, copy);
  if (request->fResult != 0) {
    DisposeAlertCopy(copy);
    return;
  }
  // The old alert must go first: after DisplayAlert, gDisplayRect and the saved polling mode would
  // belong to the new one. It stays in the list and is shown again later.
  if (shown != nullptr) shown->RemoveAlert();
  copy->DisplayAlert();
  StartIdle();
}

void TAlertEventHandler::IdleProc(TUMsgToken*, unsigned long*, TAEvent*) {
  CList* alerts = fManager->Alerts();
  auto* shown = static_cast<TAlertDialog*>(alerts->At(0));
  if (shown == nullptr) return;
  unsigned long button = kAlertNoButton;
  if (!shown->CheckAlertDone(&button)) {
    // Each further check has to be asked for; returning without this ends the polling.
    ResetIdle();
    return;
  }
  shown->RemoveAlert();
  sa::DropAlert(alerts, shown);
  while (auto* next = static_cast<TAlertDialog*>(alerts->At(0))) {
    // An alert without buttons whose filter already says done is dropped without ever appearing.
    // If it is not done, the filter is asked again right after the display.
    if (next->fButtonCount == 0 && next->CheckAlertDone(&button)) {
      sa::DropAlert(alerts, next);
      continue;
    }
    next->DisplayAlert();
    if (!next->CheckAlertDone(&button)) {
      ResetIdle();
      return;
    }
    next->RemoveAlert();
    sa::DropAlert(alerts, next);
  }
  // Reached only when the list has run empty, since RemoveAlert leaves a cleared area behind.
  fManager->RequestRedraw();
}

long OSErrorAlert(const char*) {
  return kOSErrNotImplemented;
}
long OSErrorAlert(const UniChar*) {
  return kOSErrNotImplemented;
}
long OSWarningAlert(const char*) {
  return kOSErrNotImplemented;
}
long OSWarningAlert(const UniChar*) {
  return kOSErrNotImplemented;
}

// The items must follow the header without gaps; a further member in either class would break the
// build here.
static_assert(sizeof(TOSErrorAlertDialog) == kAlertDialogHeaderSize + 2 * sizeof(TAlertItem));
static_assert(sizeof(TErasePersistentDataAlert) == kAlertDialogHeaderSize + 3 * sizeof(TAlertItem));
