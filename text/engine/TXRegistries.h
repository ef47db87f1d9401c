// The engine's process-wide registries and defaults: the prototype objects from which new runs and
// rulers are made (slot 0 of each is the default class of its kind), the default tab interval and the
// character that stands for a picture in the text. Made once when the engine starts, kept for the
// process; nothing here holds script objects.
#pragma once

#include "text/engine/TXObjectRange.h"

// The default tab interval in pixels.
extern long gTXDefaultTabVal;
constexpr long kTXDefaultTabInterval = 30;
// The character that a graphics run covers when it is pasted alone (U+2206).
constexpr unsigned short gTXGraphicsRunChar = 0x2206;

extern TXRegisteredObjects* gRegisteredRuns;
extern TXRegisteredObjects* gRegisteredRulers;

// Makes the two empty registries (when there are none) and sets the default tab interval.
void TXStartRegistries();
// Deletes the registries with their prototypes, for a process that takes its object heap down (tests):
// text runs hold script objects.
void TXDisposeRegistries();

// A new object of registry slot 0 with default attributes and one reference: a run for kind 'txrn',
// a ruler for any other kind; null when no class is registered or none could be made.
TXAttrObject* TXGetNewDefaultObject(unsigned long type);
