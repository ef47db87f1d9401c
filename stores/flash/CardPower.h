// The programming voltage of a flash socket as the flash store switches it. Socket -1 is the internal
// flash, whose voltage is a count of its users (`InternalVppOn`); the card sockets have no services on
// this host, so switching them does nothing.
#pragma once

constexpr int kInternalFlashSocket = -1;

// Adds a user of the socket's programming voltage: 1 when it is on, 0 when the socket has none.
long VppOn(int socket, unsigned char onlyIfOn);
// Drops a user of the socket's programming voltage.
void VppOff(int socket);
