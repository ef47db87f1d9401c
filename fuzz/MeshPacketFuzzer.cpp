// Fuzzes a relaying mesh node with raw frames from the air: each input is a run of frames (a length
// byte, then that many bytes), each handed to the node's radio and taken by its dispatcher, parsed and
// passed to onRecvPacket, which may decrypt, deliver, answer and forward. Whatever the bytes, nothing
// is read or written outside its buffers, and every packet of the pool ends back in the pool, a queue
// or on the air.
#include <cstddef>
#include <cstdint>

#include "MeshFuzzWorld.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mesh_fuzz::World world;
  mesh_simulation::SimNode& n = world.node;
  size_t offset = 0;
  for (int frames = 0; frames < 16 && offset < size; ++frames) {
    size_t length = data[offset++];
    if (length > size - offset) length = size - offset;
    n.radio.inbox.push_back(mesh_simulation::SimRadio::SFrame{
        std::vector<uint8_t>(data + offset, data + offset + length), 10.0f});
    offset += length;
    // Long enough for the frame to be taken, and for what it queued to go out and end.
    for (int ms = 0; ms < 40; ++ms) {
      world.medium.advance();
      n.node.loop();
      ++world.clock.now;
    }
  }
  int owned = n.pool.getFreeCount() + n.pool.getOutboundTotal() + n.pool.getInboundTotal() +
              (n.node.isSending() ? 1 : 0);
  Check(owned == 16);
  return 0;
}
