// The fixed pool of packets with its free, send and receive queues. Everything is made at
// construction; afterwards nothing allocates, and selection in a queue is a linear scan.
#pragma once

#include <cstdint>

#include "mesh/lib/Dispatcher.h"

namespace mesh {

// Entries of a queue are due when their due time minus now, as a signed 32-bit difference, is 0 or
// less, so due times may wrap. get() takes the due entry of lowest priority value, the earliest added
// among equals; an entry of priority 255 is never taken.
class PacketQueue {
 public:
  explicit PacketQueue(int capacity);
  ~PacketQueue();
  PacketQueue(const PacketQueue&) = delete;
  PacketQueue& operator=(const PacketQueue&) = delete;

  bool add(Packet* packet, uint8_t priority, uint32_t due);
  int countBefore(uint32_t now) const;  // now = 0xFFFFFFFF counts every entry
  Packet* get(uint32_t now);
  Packet* removeByIdx(int i);
  Packet* itemAt(int i) const { return i >= 0 && i < _num ? _entries[i].packet : nullptr; }
  int count() const { return _num; }
  int capacity() const { return _size; }

 private:
  struct SEntry {
    Packet* packet;
    uint8_t priority;
    uint32_t due;
  };
  SEntry* _entries;
  int _size;
  int _num;
};

class StaticPoolPacketManager : public PacketManager {
 public:
  explicit StaticPoolPacketManager(int size);
  ~StaticPoolPacketManager();
  StaticPoolPacketManager(const StaticPoolPacketManager&) = delete;
  StaticPoolPacketManager& operator=(const StaticPoolPacketManager&) = delete;

  Packet* allocNew() override;
  void free(Packet* packet) override;
  void queueOutbound(Packet* packet, uint8_t priority, uint32_t scheduled_for) override;
  Packet* getNextOutbound(uint32_t now) override;
  int getOutboundCount(uint32_t now) const override;
  int getOutboundTotal() const override;
  int getFreeCount() const override;
  Packet* getOutboundByIdx(int i) override;
  Packet* removeOutboundByIdx(int i) override;
  void queueInbound(Packet* packet, uint32_t scheduled_for) override;
  Packet* getNextInbound(uint32_t now) override;

  int getInboundTotal() const { return _recv.count(); }

 private:
  Packet* _packets;
  PacketQueue _unused;
  PacketQueue _send;
  PacketQueue _recv;
};

}  // namespace mesh
