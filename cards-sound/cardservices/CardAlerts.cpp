// The card alerts and their filters.
#include "cards-sound/cardservices/CardAlerts.h"

#include "cards-sound/cards/CardReinsertReason.h"
#include "cards-sound/cardservices/CardServer.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"

namespace card_alerts {

// Looks only in magic pointer table 0. A missing table or an index at or past its count gives
// NILREF, so callers test the answer with ISNIL before using it.
Ref CardAlertROMObject(long index) {
  if (gMagicPointerTables[0] != nullptr && index < gMagicPointerTableCounts[0])
    return gMagicPointerTables[0][index];
  return NILREF;
}

Rect CardAlertBounds(long index) {
  Rect rect{0, 0, 0, 0};
  Ref frame = CardAlertROMObject(index);
  if (!ISNIL(frame)) BoundsFrom(frame, &rect);
  return rect;
}

// The byte distance from the start of the dialog to the item, which holds only for an item lying
// inside that same dialog.
unsigned long ItemOffset(const TAlertDialog* dialog, const TAlertItem* item) {
  return static_cast<unsigned long>(reinterpret_cast<const char*>(item) -
                                    reinterpret_cast<const char*>(dialog));
}

}  // namespace card_alerts

using namespace card_alerts;

TCardAlertDialog::TCardAlertDialog() : fText{}, fTextBuffer{} {
  fTextItemCount = 1;
  fButtonCount = 0;
  fTextItemsOffset = ItemOffset(this, &fText);
  // With a button count of 0 there is no button to find, so this offset merely repeats that of the
  // text item.
  fButtonsOffset = fTextItemsOffset;
  // The size is that of this class, not of its base, so it takes in the text item and its buffer.
  fSize = sizeof(TCardAlertDialog);
  fBounds = CardAlertBounds(kROMIndex_kcardalertbounds);
  fText.bounds = CardAlertBounds(kROMIndex_kcardalerttextbounds);
  fText.text = fTextBuffer;
  fText.hitRect = Rect{0, 0, 0, 0};
}

// The count stops at 255 at the latest, which leaves the last slot of the buffer for the
// terminator: a text of 300 characters keeps its first 255.
void TCardAlertDialog::SetText(const UniChar* text) {
  int n = 0;
  if (text != nullptr)
    for (; n < kTextLength && text[n] != 0; ++n)
      fTextBuffer[n] = text[n];
  fTextBuffer[n] = 0;
  fText.text = fTextBuffer;
}

void TCardAlertDialog::SetROMText(long index) {
  Ref text = CardAlertROMObject(index);
  // Without the ROM's objects (or an object system) the text stays empty.
  if (ISNIL(text) || !IsString(text)) {
    SetText(nullptr);
    return;
  }
  RefVar held(text);
  SetText(GetCString(held));
}

void TCardReinsertAlertDialog::Init(AlertFilterProc filter, void* filterArgument) {
  SetFilterProc(filter, filterArgument);
}

void TCardReinsertAlertDialog::Setup() {
  // Starting from the ROM's bottoms keeps the extra height from adding up: a bottom of 100 becomes
  // 132 at each showing with a reason, not 164 at the second.
  fBounds.bottom = CardAlertBounds(kROMIndex_kcardalertbounds).bottom;
  fText.bounds.bottom = CardAlertBounds(kROMIndex_kcardalerttextbounds).bottom;
  const UniChar* reason = CardReinsertReason();
  if (reason != nullptr) {
    fBounds.bottom = static_cast<short>(fBounds.bottom + kCardReasonExtraHeight);
    fText.bounds.bottom = static_cast<short>(fText.bounds.bottom + kCardReasonExtraHeight);
    // SetText copies the reason, so Done can drop the original while the dialog still points at
    // its own buffer.
    SetText(reason);
  } else {
    SetROMText(kROMIndex_ucardreinsertalerttext);
  }
}

void TCardReinsertAlertDialog::Done() {
  SetCardReinsertReason(nullptr, 0);
}

void TCardPositionAlertDialog::Init(AlertFilterProc filter, void* filterArgument) {
  SetFilterProc(filter, filterArgument);
  SetROMText(kROMIndex_ucardpositionalerttext);
}

// The socket number travels in the pointer argument itself. It is checked against the table size
// before it is used as an index, and a socket without a state keeps the alert up.
bool CardReinsertAlertFilter(void* server, unsigned long, void* socket) {
  const auto number = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(socket));
  if (number >= kCardServerMaxSockets || gSocketStates[number] == nullptr ||
      gSocketStates[number]->presenceState != kCardInUse)
    return false;
  if (server != nullptr) static_cast<TCardServer*>(server)->ClearAlertStatus(kCardReinsertAlertShowing);
  TCardReinsertAlertDialog::Done();
  return true;
}

// Without a server there is no bit to wait for, so the alert counts as done.
bool CardPositionAlertFilter(void* server, unsigned long, void*) {
  return server == nullptr || (static_cast<TCardServer*>(server)->AlertStatus() & kCardPositionAlertUp) == 0;
}
