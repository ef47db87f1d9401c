// The card reinsertion reason: the text the reinsert alert shows while a task waits for a card that
// was pulled. Set by the package manager while it walks a package from a card, and by the store manager.
#pragma once

// The text the reinsert alert shows while a task waits for a card that was pulled. Without the ROM's
// texts the package alert is a fixed text of this layer's own, with "^0" where the package's name goes.
extern const char kPackageNeedsCardAlertText[];
// Replaces the kept reason with a copy of `text` (null keeps none). With `asAlert` the reason is the
// package alert text with `text` in place of its "^0".
void SetCardReinsertReason(const unsigned short* text, unsigned char asAlert);
// The kept reason, terminated by a 0, or null when there is none. Valid until the next change.
const unsigned short* CardReinsertReason();
