// The host side of an event world written in ARM code, as the internet-enabler package brings its
// card's world: the one operation the card handler calls runs the implementation's first slot. The
// card id goes over as a copy in the ARM heap, one for each id and kept for the process (the world may
// hold on to it); the device value as a word.
#pragma once

#include <cstddef>

#include "host/halvo/LumvarCardHandler.h"

class TEventWorldAPIARM : public TEventWorldAPI {
 public:
  long Start(const char* cardId, unsigned long deviceValue) override;
};

// Registers the proxy kind for the interface "TEventWorldAPI" (once), so that an ARM-coded event world
// loaded from a protocol part can be made by name.
void RegisterEventWorldARMProxy();
