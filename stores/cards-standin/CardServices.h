// Card services as the stores need them, until the card server (cards-sound/) takes over: the socket
// objects of the host's card sockets and how many are fitted. The sockets, their card image files and
// windows, and the card records come from the card layer (cards-sound/cards/); this stand-in starts no
// card server and tells no one of a card coming or going (the callers send those messages themselves).
#pragma once

#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/CardReinsertReason.h"
#include "cards-sound/cards/HostCardSocket.h"

constexpr int kMaxCardSockets = 4;

// The number of card sockets (0 to 4): 0 unless a test sets it.
extern int gNumberOfHWSockets;
// The socket of each number 0 to 3; they always exist, `gNumberOfHWSockets` says how many are fitted.
// Only sockets 0 and 1 can hold a host card image.
extern TCardSocket* gCardSockets[kMaxCardSockets];

// Starts the card services through `gStartCardServicesHook`: the card server when the card services
// above the stores have installed it (its error, -10039 outside the kernel's tasks), else nothing and 0.
long InitCardServices();
extern long (*gStartCardServicesHook)();

// Removes the cards of both host sockets, clears every socket's control word and the power counts,
// and sets `gNumberOfHWSockets` to 0: a clean start for each test.
void HostCardResetSockets();
