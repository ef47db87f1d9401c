// The supply (Vcc) and programming (Vpp) voltages of the card sockets. Each voltage of sockets 0 to 3 is
// switched on by its first user and switched off either at once or after an idle delay that the card
// server's idler counts down every 2 seconds. Socket -1 is the internal flash, which has only a
// programming voltage (`InternalVppOn`). Socket numbers come from package code too: any other number
// does nothing and answers false or 0.
//
// Each socket's states and counts change under its own lock: a kernel lock in a task (rise-time sleeps
// hold it, so a second user of the socket waits until the voltage is up), a host mutex outside any task.
#pragma once

constexpr int kInternalFlashSocket = -1;
constexpr int kCardPowerSockets = 4;
// The shortest idle timeout of a socket's Vcc, and the default delay of `VccOff(socket)` (10 s).
constexpr unsigned long kMinimumVccIdleTimeout = 36864000;
// The default delay of `VppOff(socket)` (8 s).
constexpr unsigned long kVppOffVccDelay = 29491200;
// The idler's period, subtracted from each countdown on an idle pass (2 s).
constexpr unsigned long kCardPowerIdleStep = 7372800;
// Delays of `VccOff` and `VppOff` that switch off at once: 0 drops one user first, -5 drops them all.
constexpr long kPowerOffNow = 0;
constexpr long kPowerOffAll = -5;

// Clears every socket's states, counts, countdowns and callback, switches the sockets' voltages and
// buses off, sets the timeouts to 10 s and makes the locks; looks up the card server's port "cdsv" (0
// when it is not registered) for the Vcc-on reports. Answers the report message's set-up.
long InitVppManager();

// Adds a user of the socket's Vcc, switching it on (and reporting it to the card server with message
// 80) when it was off; true when a user was added. With `ifInUse` set and no user yet it does nothing.
// Socket -1 answers true and counts nothing.
bool VccOn(int socket, unsigned char ifInUse);
// Drops a user: delay 0 switches off now when none remains, -5 switches off now whatever the count,
// any other delay leaves the switch-off to the idler after at least that many time units. Nothing
// happens while the socket's Vcc is off.
void VccOff(int socket, long delay);
void VccOff(int socket);  // the delay of the longest socket timeout
// Socket -1: a user of the internal flash's programming voltage. A card socket: `VccOn`, then a user
// of its Vpp; true when a Vpp user was added.
bool VppOn(int socket, unsigned char ifInUse);
// Drops a Vpp user as `VccOff` does and a Vcc user with the long delay.
void VppOff(int socket, long delay);
void VppOff(int socket);  // 8 s

// The idler's pass: switches off each voltage without users whose countdown has run out and counts
// the others down by 2 s; a socket whose lock is busy is skipped. Both answer whether any socket's
// Vcc is still on. With `all` set they switch every socket's voltage off in hardware and leave the
// states alone (power-off; `RestoreCardPower` brings back what the states say).
bool VccIdleOff(bool all);
bool VppIdleOff(bool all);
// Switches the socket's Vcc off in hardware at once, leaving its state; runs the callbacks.
void VccIdleOff(int socket);
// Switches back on what the socket's states say is on; 0.
long RestoreCardPower(int socket);
bool AnyVppOn();

// One callback a socket, run after any socket's Vcc goes off.
using VccOffNotifyProc = void (*)(void*);
void VccOffNotify();
void RegisterVccOffNotify(int socket, VccOffNotifyProc proc, void* arg);
void UnregisterVccOffNotify(int socket);
bool IsVccOffNotifyRegistered(int socket);

// The socket's Vcc idle timeout (never below 10 s), and the longest of them.
unsigned long GetVccTimeout(int socket);
void SetVccTimeout(int socket, unsigned long timeUnits);
unsigned long LongestVccTimeout();

unsigned long CardVccCount(int socket);
unsigned long CardVppCount(int socket);
bool CardVccIsOn(int socket);
bool CardVppIsOn(int socket);
// The time units left before the idler may switch the voltage off.
unsigned long CardVccCountdown(int socket);
unsigned long CardVppCountdown(int socket);

// The same counts under the names the stores' tests use.
inline unsigned long VccUsers(int socket) {
  return CardVccCount(socket);
}
inline unsigned long VppUsers(int socket) {
  return CardVppCount(socket);
}
inline unsigned long VccIdleTimeout(int socket) {
  return GetVccTimeout(socket);
}
// Clears every socket's states, counts, countdowns, callback and timeout, and forgets the card
// server's port: a clean start for each test.
void ResetCardPower();
