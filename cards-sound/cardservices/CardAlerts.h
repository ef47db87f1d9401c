// The card alerts: drawn by the alert manager without views while a task waits for a card that was
// pulled (put it back), or while a card is not pushed fully home. One text and no button; the alert
// stays up until its filter lets it go.
#pragma once

#include "system/SystemAlerts.h"

// Bits of the card server's alert status.
constexpr unsigned long kCardReinsertAlertShowing = 0x80000000;
constexpr unsigned long kCardPositionAlertUp = 0x40000000;
// How far a reason text moves the bottoms of the reinsert alert and its text.
constexpr short kCardReasonExtraHeight = 32;

class TCardAlertDialog : public TAlertDialog {
 public:
  TCardAlertDialog();

  // Copies a text into the dialog (at most kTextLength characters); null empties it.
  void SetText(const UniChar* text);
  // The ROM text of a magic pointer index; an empty text without it.
  void SetROMText(long index);

  static constexpr int kTextLength = 255;
  TAlertItem fText;
  UniChar fTextBuffer[kTextLength + 1];
};

class TCardReinsertAlertDialog : public TCardAlertDialog {
 public:
  void Init(AlertFilterProc filter, void* filterArgument);
  // Before each showing: the bottoms read again from the ROM's frames; with a reinsertion reason both
  // move 32 pixels down and the reason is the text, else the ROM's reinsert text.
  void Setup();
  // Frees the reinsertion reason.
  static void Done();
};

class TCardPositionAlertDialog : public TCardAlertDialog {
 public:
  void Init(AlertFilterProc filter, void* filterArgument);
};

// An alert request carrying a card alert.
class TCardAlertEvent : public TAlertEvent {
 public:
  explicit TCardAlertEvent(TCardAlertDialog* dialog) { fDialog = dialog; }
};

// The reinsert alert's filter (argument: the card server; filter data: the socket number): done once
// the socket's card is back in use, clearing the server's reinsert bit and the reason.
bool CardReinsertAlertFilter(void* server, unsigned long button, void* socket);
// The position alert's filter: done while the server's position bit is clear.
bool CardPositionAlertFilter(void* server, unsigned long button, void* socket);
