#include "stores/flash/CardPower.h"

#include "stores/flash/Flash.h"

long VppOn(int socket, unsigned char /*onlyIfOn*/) {
  if (socket != kInternalFlashSocket) return 0;
  InternalVppOn();
  return 1;
}

void VppOff(int socket) {
  if (socket == kInternalFlashSocket) InternalVppOff();
}
