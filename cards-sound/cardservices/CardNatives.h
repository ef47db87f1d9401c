// The card functions for scripts: a description of every recognised card, the card types of each
// socket, a battery check and the unmounting of a card.
#pragma once

#include "objects/RefHandles.h"

// Registers the four functions and lets the store mount start the card server (InitCardServices).
void RegisterCardNatives();

Ref FGetCardInfo(const RefVar& rcvr);
Ref FCheckCardBattery(const RefVar& rcvr);
Ref FGetCardTypes(const RefVar& rcvr);
Ref FUnmountCard(const RefVar& rcvr, const RefVar& callback, const RefVar& socket);
