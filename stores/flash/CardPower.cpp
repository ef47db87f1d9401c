// Per-socket voltage users. Each card socket's counts change under its own lock, so stores on one
// socket used from several tasks stay balanced.
#include "stores/flash/CardPower.h"

#include <mutex>

#include "stores/flash/Flash.h"

namespace {

constexpr int kCardSocketCount = 4;

struct SSocketPower {
  std::mutex lock;
  unsigned long vccUsers = 0;
  unsigned long vppUsers = 0;
  unsigned long idleTimeout = kMinimumVccIdleTimeout;
};

SSocketPower* PowerOf(int socket) {
  static SSocketPower sockets[kCardSocketCount];
  return socket >= 0 && socket < kCardSocketCount ? &sockets[socket] : nullptr;
}

}  // namespace

long VccOn(int socket, unsigned char onlyIfOn) {
  if (socket == kInternalFlashSocket) return 1;
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr) return 0;
  std::lock_guard<std::mutex> guard(power->lock);
  if (onlyIfOn != 0 && power->vccUsers == 0) return 0;
  ++power->vccUsers;
  return 1;
}

void VccOff(int socket) {
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr) return;
  std::lock_guard<std::mutex> guard(power->lock);
  if (power->vccUsers != 0) --power->vccUsers;
}

long VppOn(int socket, unsigned char onlyIfOn) {
  if (socket == kInternalFlashSocket) {
    InternalVppOn();
    return 1;
  }
  if (VccOn(socket, onlyIfOn) == 0) return 0;
  SSocketPower* power = PowerOf(socket);
  std::lock_guard<std::mutex> guard(power->lock);
  ++power->vppUsers;
  return 1;
}

void VppOff(int socket) {
  if (socket == kInternalFlashSocket) {
    InternalVppOff();
    return;
  }
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(power->lock);
    if (power->vppUsers != 0) --power->vppUsers;
  }
  VccOff(socket);
}

bool IsVccOffNotifyRegistered(int /*socket*/) {
  return false;
}

void UnregisterVccOffNotify(int socket) {
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr) return;
  std::lock_guard<std::mutex> guard(power->lock);
  power->idleTimeout = kMinimumVccIdleTimeout;
}

unsigned long VccUsers(int socket) {
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr) return 0;
  std::lock_guard<std::mutex> guard(power->lock);
  return power->vccUsers;
}

unsigned long VppUsers(int socket) {
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr) return 0;
  std::lock_guard<std::mutex> guard(power->lock);
  return power->vppUsers;
}

unsigned long VccIdleTimeout(int socket) {
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr) return 0;
  std::lock_guard<std::mutex> guard(power->lock);
  return power->idleTimeout;
}

void ResetCardPower() {
  for (int socket = 0; socket < kCardSocketCount; ++socket) {
    SSocketPower* power = PowerOf(socket);
    std::lock_guard<std::mutex> guard(power->lock);
    power->vccUsers = 0;
    power->vppUsers = 0;
    power->idleTimeout = kMinimumVccIdleTimeout;
  }
}
