// The card services stand-in: the socket objects 0 to 3 over the card layer's host sockets.
#include "stores/cards-standin/CardServices.h"

#include "stores/flash/CardPower.h"

namespace card_services_standin {

// Holds the one socket object of each card socket, reached through gCardSockets, with a hook that
// starts the card services and a reset for tests.
TCardSocket gSocketRecords[kMaxCardSockets] = {TCardSocket(0), TCardSocket(1), TCardSocket(2),
                                               TCardSocket(3)};

}  // namespace card_services_standin

int gNumberOfHWSockets = 0;
TCardSocket* gCardSockets[kMaxCardSockets] = {
    &card_services_standin::gSocketRecords[0], &card_services_standin::gSocketRecords[1],
    &card_services_standin::gSocketRecords[2], &card_services_standin::gSocketRecords[3]};

long (*gStartCardServicesHook)() = nullptr;

long InitCardServices() {
  // With no hook installed this reports success, so callers need no separate case.
  return gStartCardServicesHook != nullptr ? gStartCardServicesHook() : 0;
}

void HostCardResetSockets() {
  HostCardRemove(0);
  HostCardRemove(1);
  for (TCardSocket* socket : gCardSockets)
    socket->SetControl(0);
  // The socket objects stay in gCardSockets; only the fitted count changes.
  gNumberOfHWSockets = 0;
  ResetCardPower();
}
