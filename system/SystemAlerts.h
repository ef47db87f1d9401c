// System alerts: dialogs drawn straight into the screen's pixel map with the alert primitives, their
// buttons tracked by polling the pen tablet, and the alert manager task 'alrt' that keeps a stack of
// alerts, shows the newest, checks it every 200 milliseconds and asks the main system world to redraw
// the screen when the last one is gone.
//
// A dialog is one flat block so that it can be copied byte for byte: its header, then its items, the
// item arrays found by their byte offsets in the block. The manager refuses a block whose header or
// items do not lie within its stated size, and copies the item texts with it, so that a client's
// dialog need only live until the reply.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/List.h"
#include "base/UnicodeText.h"
#include "graphics/Rectangles.h"
#include "kernel/AppWorld.h"
#include "objects/Ref.h"

// No button chosen.
constexpr unsigned long kAlertNoButton = 0xFFFFFFFF;
constexpr unsigned long kAlertManagerName = AEventCode("alrt");
constexpr unsigned long kAlertEventId = AEventCode("alrt");
constexpr unsigned long kAlertShowRequest = 1;
constexpr unsigned long kAlertManagerStackSize = 6000;
constexpr unsigned long kAlertIdleMilliseconds = 200;
constexpr unsigned long kAlertRedrawCode = AEventCode("draw");

// One text or button of an alert.
struct TAlertItem {
  Rect bounds;          // in the alert's own coordinates (the pixel map's while it is drawn)
  const UniChar* text;  // NUL-terminated; null for none
  Rect hitRect;         // buttons: screen coordinates, filled when the alert is drawn

  // Wrapped over the item's bounds, or one line centred in them.
  void DrawText(bool centred) const;
  // A two-pixel outline with cut corners and the text centred; nothing for an empty text.
  void DrawButton() const;
};
static_assert(sizeof(TAlertItem) == 24);

using AlertFilterProc = bool (*)(void* data, unsigned long button, void* filterData);

class TAlertDialog {
 public:
  TAlertDialog();

  void SetFilterProc(AlertFilterProc proc, void* data) {
    fFilterProc = proc;
    fFilterProcData = data;
  }
  void SetFilterData(void* data) { fFilterData = data; }

  long DisplayAlert();
  void DrawAlert();
  unsigned long CheckButton();
  bool CheckAlertDone(unsigned long* button);
  void RemoveAlert();
  long Alert(unsigned long* button);

  TAlertItem* TextItems() { return ItemsAt(fTextItemsOffset); }
  TAlertItem* Buttons() { return ItemsAt(fButtonsOffset); }

  Rect fBounds;
  unsigned long fTextItemCount;
  unsigned long fButtonCount;
  unsigned long fTextItemsOffset;
  unsigned long fButtonsOffset;
  unsigned long fSize;  // of the whole block; 0 draws nothing
  AlertFilterProc fFilterProc;
  void* fFilterProcData;
  void* fFilterData;

 private:
  TAlertItem* ItemsAt(unsigned long offset) {
    return reinterpret_cast<TAlertItem*>(reinterpret_cast<char*>(this) + offset);
  }
  void BlitAlert();
};
constexpr unsigned long kAlertDialogHeaderSize = sizeof(TAlertDialog);

// The operating-system error alert: one text, one button.
class TOSErrorAlertDialog : public TAlertDialog {
 public:
  TOSErrorAlertDialog();
  void Init(const UniChar* text, const UniChar* buttonText);

  TAlertItem fText;
  TAlertItem fButton;
};

// The alert that asks whether persistent data may be erased: one text, two buttons.
class TErasePersistentDataAlert : public TAlertDialog {
 public:
  TErasePersistentDataAlert();
  void Init(const UniChar* text, const UniChar* button0Text, const UniChar* button1Text);
  void Init(const Rect& textBounds, const UniChar* text, const UniChar* button0Text,
            const UniChar* button1Text);

  TAlertItem fText;
  TAlertItem fButtons[2];
};

// A request to the alert manager.
class TAlertEvent : public TAEvent {
 public:
  TAlertEvent() { fEventID = kAlertEventId; }
  unsigned long fRequest = kAlertShowRequest;
  long fResult = 0;
  TAlertDialog* fDialog = nullptr;
};

// Where the shown alert lies on the screen, and the tablet's polling mode before it.
extern Rect gDisplayRect;
extern unsigned char gLastPollingState;

// A frame of integer slots top, left, bottom and right; false (rect untouched) when it is none.
bool BoundsFrom(Ref frame, Rect* rect);

// Whether a dialog block is whole: its size holds the header and its item arrays lie within it,
// each on a pointer boundary.
bool AlertDialogIsWhole(const TAlertDialog* dialog);
// A copy owned by the caller (`DisposeAlertCopy`) of a whole dialog with its texts, or null when memory
// runs out.
TAlertDialog* CopyAlertDialog(const TAlertDialog* dialog);
void DisposeAlertCopy(TAlertDialog* copy);
// Whether two dialogs show the same alert: equal sizes and headers, items of equal bounds and texts.
bool SameAlert(TAlertDialog* a, TAlertDialog* b);

class TAlertManager;

class TAlertEventHandler : public TAEventHandler {
 public:
  explicit TAlertEventHandler(TAlertManager* manager = nullptr) : fManager(manager) {}
  long Init(TAlertManager* manager);
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void AECompletionProc(TUMsgToken*, unsigned long*, TAEvent*) override {}
  void IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

 private:
  TAlertManager* fManager;
};

// The redraw request to the main world: 'velt', 'idle', 'draw', the screen's bounds.
class TAlertRedrawEvent : public TAEvent {
 public:
  TAlertRedrawEvent() { fEventID = AEventCode("idle"); }
  unsigned long fCode = kAlertRedrawCode;
  Rect fBounds{0, 0, 0, 0};
};

class TAlertManager : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TAlertManager); }
  long MainConstructor() override;

  // The stack: the shown alert at index 0.
  CList* Alerts() const { return fAlerts; }
  // Sends the main world the redraw request.
  void RequestRedraw();

 private:
  // Made on the manager's own task: the world is copied into it byte for byte.
  TAlertEventHandler* fHandler = nullptr;
  CList* fAlerts = nullptr;
  TUAsyncMessage* fMessage = nullptr;
  TAlertRedrawEvent fRedraw;
};

long InitAlertManager();
// The ready-made error and warning alerts are not shown: each answers -10005.
long OSErrorAlert(const char* text);
long OSErrorAlert(const UniChar* text);
long OSWarningAlert(const char* text);
long OSWarningAlert(const UniChar* text);
