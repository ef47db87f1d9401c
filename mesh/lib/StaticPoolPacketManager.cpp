// The packet pool's queues: fixed arrays of (packet, priority, due time), scanned in order.
#include "mesh/lib/StaticPoolPacketManager.h"

namespace mesh {

namespace {

constexpr uint8_t kNeverTakenPriority = 255;
constexpr uint32_t kCountEveryEntry = 0xFFFFFFFF;

// Across a wrap, due 5 against now 0xFFFFFFFE gives 7, so the entry still waits; at now 6 it gives
// -1 and is due. A due time 2^31 or more ahead would read as already past.
bool IsDue(uint32_t due, uint32_t now) {
  return static_cast<int32_t>(due - now) <= 0;
}

}  // namespace

PacketQueue::PacketQueue(int capacity)
    : _entries(new SEntry[capacity > 0 ? capacity : 0]), _size(capacity > 0 ? capacity : 0), _num(0) {}

PacketQueue::~PacketQueue() {
  delete[] _entries;
}

bool PacketQueue::add(Packet* packet, uint8_t priority, uint32_t due) {
  if (_num >= _size) return false;
  _entries[_num++] = SEntry{packet, priority, due};
  return true;
}

int PacketQueue::countBefore(uint32_t now) const {
  // Entries of priority 255 are included here and in the count below, although get() passes over
  // them.
  if (now == kCountEveryEntry) return _num;
  int due = 0;
  for (int i = 0; i < _num; ++i)
    if (IsDue(_entries[i].due, now)) ++due;
  return due;
}

Packet* PacketQueue::get(uint32_t now) {
  int best = -1;
  for (int i = 0; i < _num; ++i) {
    const SEntry& entry = _entries[i];
    if (entry.priority == kNeverTakenPriority || !IsDue(entry.due, now)) continue;
    // The strict comparison lets the earlier index win a tie.
    if (best < 0 || entry.priority < _entries[best].priority) best = i;
  }
  return best < 0 ? nullptr : removeByIdx(best);
}

Packet* PacketQueue::removeByIdx(int i) {
  if (i < 0 || i >= _num) return nullptr;
  Packet* packet = _entries[i].packet;
  // Closing the gap by shifting keeps the order of addition, which get() relies on among equal
  // priorities.
  for (int j = i + 1; j < _num; ++j)
    _entries[j - 1] = _entries[j];
  --_num;
  return packet;
}

StaticPoolPacketManager::StaticPoolPacketManager(int size)
    : _packets(new Packet[size > 0 ? size : 0]), _unused(size), _send(size), _recv(size) {
  for (int i = 0; i < size; ++i)
    _unused.add(&_packets[i], 0, 0);
}

StaticPoolPacketManager::~StaticPoolPacketManager() {
  // Frees every packet at once, whichever queue points to it; the queues delete just their own
  // entry arrays.
  delete[] _packets;
}

Packet* StaticPoolPacketManager::allocNew() {
  // Takes the packet that has been free longest, or null when none is left; its old contents are
  // not reset.
  return _unused.removeByIdx(0);
}

void StaticPoolPacketManager::free(Packet* packet) {
  if (packet != nullptr) _unused.add(packet, 0, 0);  // dropped when the free queue is full
}

void StaticPoolPacketManager::queueOutbound(Packet* packet, uint8_t priority, uint32_t scheduled_for) {
  // A full send queue sends the packet back to the free queue, so the caller gives it up either
  // way.
  if (!_send.add(packet, priority, scheduled_for)) free(packet);
}

Packet* StaticPoolPacketManager::getNextOutbound(uint32_t now) {
  return _send.get(now);
}

int StaticPoolPacketManager::getOutboundCount(uint32_t now) const {
  return _send.countBefore(now);
}

int StaticPoolPacketManager::getOutboundTotal() const {
  return _send.count();
}

int StaticPoolPacketManager::getFreeCount() const {
  return _unused.count();
}

Packet* StaticPoolPacketManager::getOutboundByIdx(int i) {
  return _send.itemAt(i);
}

Packet* StaticPoolPacketManager::removeOutboundByIdx(int i) {
  // The packet leaves the send queue without becoming free; the caller must free or requeue it.
  return _send.removeByIdx(i);
}

void StaticPoolPacketManager::queueInbound(Packet* packet, uint32_t scheduled_for) {
  // With one shared priority, due packets come out in order of arrival, not of due time.
  if (!_recv.add(packet, 0, scheduled_for)) free(packet);
}

Packet* StaticPoolPacketManager::getNextInbound(uint32_t now) {
  return _recv.get(now);
}

}  // namespace mesh
