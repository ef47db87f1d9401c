// The supply (Vcc) and programming (Vpp) voltages of the flash sockets, as counts of their users.
// Socket -1 is the internal flash, which has only a programming voltage (`InternalVppOn`); sockets 0
// to 3 are the card sockets, each with its own lock and counts. The host has no voltages to switch:
// a socket is powered while it has a user, and switches off at once when the last one leaves (the
// idle delays are kept as figures only).
#pragma once

constexpr int kInternalFlashSocket = -1;
// The idle timeout a socket returns to when its Vcc-off notification goes (time units).
constexpr unsigned long kMinimumVccIdleTimeout = 36864000;
// The delay before the supply of a socket whose programming voltage went off is dropped (time units).
constexpr unsigned long kVppOffVccDelay = 29491200;

// Adds a user of the socket's supply voltage and answers 1. With `onlyIfOn` set and no user yet it
// does nothing and answers 0. Socket -1 answers 1 and counts nothing; an unknown socket answers 0.
long VccOn(int socket, unsigned char onlyIfOn);
// Drops a user of the socket's supply voltage (never below 0).
void VccOff(int socket);
// Socket -1: a user of the internal flash's programming voltage, 1. A card socket: `VccOn` and then a
// user of its programming voltage; 1, or 0 as `VccOn` answers.
long VppOn(int socket, unsigned char onlyIfOn);
// Drops a user of the socket's programming voltage and one of its supply voltage.
void VppOff(int socket);

// No Vcc-off notification is ever registered by the stand-in card services.
bool IsVccOffNotifyRegistered(int socket);
// Removes the socket's Vcc-off notification and resets its idle timeout to the minimum.
void UnregisterVccOffNotify(int socket);

// The users of a card socket's voltages, and its idle timeout (0 for an unknown socket).
unsigned long VccUsers(int socket);
unsigned long VppUsers(int socket);
unsigned long VccIdleTimeout(int socket);
// Clears every card socket's counts (the card sockets are reset).
void ResetCardPower();
