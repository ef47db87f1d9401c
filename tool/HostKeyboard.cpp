// The host keyboard. Keys wait in a queue under a lock (each byte the key code in bits 0-6, bit 7 set
// for a key going down); the interrupt source is due while keys wait and the main world's port
// exists, and each delivery sends the first of them as a key-down or key-up event, after one event
// that connects the keyboard. One message carries the events; it alternates between two buffers, so
// that a send refused because the previous event is still on its way leaves that event's bytes
// untouched, and the key stays queued for the next delivery.
#include "tool/HostKeyboard.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "kernel/Ports.h"
#include "kernel/UserPorts.h"
#include "kernel/host/HostMachine.h"
#include "system/PowerManager.h"
#include "views/classes/KeyEvents.h"

namespace {

constexpr uint8_t kKeyDownBit = 0x80;
constexpr unsigned long kKeyCodeMask = 0x7F;

std::mutex gKeyLock;
std::deque<uint8_t> gKeyQueue;
TUAsyncMessage gKeyMessage;
bool gKeyMessageReady = false;
KeyboardEvent gKeyEvents[2] = {KeyboardEvent(kKeyUpEvent, 0), KeyboardEvent(kKeyUpEvent, 0)};
int gKeyBufferInFlight = 1;  // the buffer the last accepted send used
// The keyboard is connected before its first key: the world then keeps the modifiers it is told of.
bool gKeyboardConnectPending = true;

bool KeyDeadline(Int64* deadline) {
  if (!gKeyMessageReady || gVeltPort == 0) return false;
  {
    std::lock_guard<std::mutex> hold(gKeyLock);
    if (gKeyQueue.empty() && !gKeyboardConnectPending) return false;
  }
  GetClock(deadline);
  return true;
}

void KeyDeliver() {
  int next = 1 - gKeyBufferInFlight;
  std::lock_guard<std::mutex> hold(gKeyLock);
  KeyboardEvent& event = gKeyEvents[next];
  if (gKeyboardConnectPending) {
    event = KeyboardEvent(kKeyboardConnectEvent, 1);
  } else if (!gKeyQueue.empty()) {
    uint8_t key = gKeyQueue.front();
    event = KeyboardEvent((key & kKeyDownBit) != 0 ? kKeyDownEvent : kKeyUpEvent, key & kKeyCodeMask);
  } else {
    return;
  }
  // Refused while the previous event is still on its way: this one goes with a later delivery.
  if (SendForInterrupt(gVeltPort, gKeyMessage.GetMsgId(), 0, &event, sizeof event, 0, 0, nullptr, false) != 0)
    return;
  gKeyBufferInFlight = next;
  if (gKeyboardConnectPending)
    gKeyboardConnectPending = false;
  else
    gKeyQueue.pop_front();
}

// Key codes by USB HID usage, from usage 4 ('a') to 82 (up arrow); -1 where the handheld has no key.
constexpr long kFirstMappedUsage = 4;
constexpr long kKeyCodesByUsage[] = {
    0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46, 45, 31, 35,  12,  15,  1,   17,
    32, 9,  13, 7,  16, 6,  18, 19, 20, 21, 23, 22, 26, 28, 25, 29,  36,  53,  51,  48,
    49, 27, 24, 33, 30, 42, -1, 41, 39, 50, 43, 47, 44, 57, -1, -1,  -1,  -1,  -1,  -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 124, 123, 125, 126,
};
// The modifiers, usages 224 to 231: left control, shift, alt, GUI, then the right ones.
constexpr long kFirstModifierUsage = 224;
constexpr long kModifierKeyCodes[] = {59, 56, 58, 55, 59, 60, 61, 55};

}  // namespace

long HostKeyCodeOfUsage(long usage) {
  constexpr long mapped = static_cast<long>(sizeof kKeyCodesByUsage / sizeof kKeyCodesByUsage[0]);
  if (usage >= kFirstMappedUsage && usage < kFirstMappedUsage + mapped)
    return kKeyCodesByUsage[usage - kFirstMappedUsage];
  if (usage >= kFirstModifierUsage && usage < kFirstModifierUsage + 8)
    return kModifierKeyCodes[usage - kFirstModifierUsage];
  return -1;
}

void HostKeyboardStart() {
  if (gKeyMessageReady) return;
  gKeyMessageReady = gKeyMessage.Init(false) == 0;
  if (gKeyMessageReady) HostRegisterInterruptSource(KeyDeadline, KeyDeliver);
}

void HostKeyboardKey(unsigned long keyCode, bool down) {
  {
    std::lock_guard<std::mutex> hold(gKeyLock);
    gKeyQueue.push_back(static_cast<uint8_t>((keyCode & kKeyCodeMask) | (down ? kKeyDownBit : 0)));
  }
  // The key's source is due now: a kernel asleep with nothing else due looks again at once.
  HostWakeIdleSleep();
}
