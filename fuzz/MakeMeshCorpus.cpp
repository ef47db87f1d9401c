// Writes the mesh packet fuzzer's seed files into the directory given: one file a packet kind, each a
// frame as the fuzzer reads it (a length byte, then the frame), made by the node's peers with the
// fuzzer's fixed keys so that they authenticate.
#include <cstdio>
#include <string>
#include <vector>

#include "MeshFuzzWorld.h"

namespace {

// The length is a uint8_t, so it fits the single byte put before the frame, and at most 255 bytes
// of the buffer are used. A 20-byte packet gives a 21-byte file.
void WriteSeed(const std::string& directory, const char* name, const mesh::Packet& packet) {
  uint8_t raw[256];
  uint8_t length = packet.writeTo(raw);
  std::string path = directory + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fputc(length, file);
  std::fwrite(raw, 1, length, file);
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_mesh_corpus <directory>\n");
    return 2;
  }
  std::string directory = argv[1];
  // Alice's node builds what she sends to "self".
  mesh_simulation::SimClock clock(1000);
  mesh_simulation::Medium medium(clock, mesh_simulation::LoRaSettings{}, 0.0, 1);
  mesh_simulation::SimNode alice(medium, clock, 0, mesh_fuzz::Keys().alice, 3);
  mesh::Identity self = mesh_fuzz::Keys().self;
  uint8_t secret[32];
  // The secret comes from Alice's own key and the node's public key. The text, path and anonymous
  // packets below all use it.
  mesh_fuzz::Keys().alice.calcSharedSecret(secret, self.pub_key);
  mesh_simulation::TestNode& a = alice.node;
  // The packet is copied before it goes back to Alice's node, and only the copy is changed. The
  // caller's pointer must not be used after this call.
  auto take = [&](mesh::Packet* p, uint8_t route, std::vector<uint8_t> path) {
    mesh::Packet copy = *p;
    a.releasePacket(p);
    // The route takes the two lowest header bits and the rest are kept: a header of 0x0A with
    // route 1 becomes 0x09. A larger route value would spill into the other bits.
    copy.header = static_cast<uint8_t>((copy.header & ~3) | route);
    // With one byte a hash, the count equals the number of path bytes, so {0x45, 0x46} is a path
    // of two hops.
    copy.setPathHashSizeAndCount(1, static_cast<uint8_t>(path.size()));
    for (size_t i = 0; i < path.size(); ++i)
      copy.path[i] = path[i];
    return copy;
  };
  // Nine characters and seven zeros. The group packet takes 10 bytes, the text and one zero, while
  // the raw packet takes 8 and so stops before the last letter.
  const uint8_t text[16] = "seed text";
  WriteSeed(directory, "text-flood",
            take(a.createDatagram(mesh::kPayloadText, self, secret, text, 16), mesh::kRouteFlood, {0x42}));
  WriteSeed(directory, "text-direct",
            take(a.createDatagram(mesh::kPayloadText, self, secret, text, 16), mesh::kRouteDirect, {}));
  const uint8_t path[2] = {0x42, 0x43};
  const uint8_t ack[4] = {1, 2, 3, 4};
  // Two paths are involved: the two hashes in path travel inside the payload, while 0x44 is the
  // path of the flooded packet itself.
  WriteSeed(
      directory, "path-flood",
      take(a.createPathReturn(self, secret, path, 2, mesh::kPayloadAck, ack, 4), mesh::kRouteFlood, {0x44}));
  WriteSeed(
      directory, "anon",
      take(a.createAnonDatagram(mesh::kPayloadAnonRequest, mesh_fuzz::Keys().alice, self, secret, text, 12),
           mesh::kRouteFlood, {}));
  mesh::GroupChannel channel = mesh_fuzz::FixedChannel();
  WriteSeed(directory, "group",
            take(a.createGroupDatagram(mesh::kPayloadChannelText, channel, text, 10), mesh::kRouteFlood,
                 {0x45, 0x46}));
  const uint8_t appData[] = {0x81, 'S', 'e', 'e', 'd'};
  WriteSeed(directory, "advert",
            take(a.createAdvert(mesh_fuzz::Keys().alice, appData, sizeof appData), mesh::kRouteFlood, {}));
  mesh::Packet* trace = a.createTrace(5, 6, 0);
  // The two hops go by hand into payload bytes 9 and 10, with the length set to 11 to take them
  // in. They sit in the payload, so the packet's own path is left empty.
  trace->payload[9] = self.pub_key[0];
  trace->payload[10] = 0x47;
  trace->payload_len = 11;
  WriteSeed(directory, "trace", take(trace, mesh::kRouteDirect, {}));
  // The path starts with the first byte of the node's own public key, so the node is the next hop,
  // with 0x48 still to come after it.
  WriteSeed(directory, "ack-transit", take(a.createAck(ack, 4), mesh::kRouteDirect, {self.pub_key[0], 0x48}));
  WriteSeed(directory, "multipart",
            take(a.createMultiAck(ack, 4, 2), mesh::kRouteDirect, {self.pub_key[0], 0x49}));
  const uint8_t control[] = {0x80, 1, 2};
  WriteSeed(directory, "control", take(a.createControlData(control, sizeof control), mesh::kRouteDirect, {}));
  WriteSeed(directory, "raw", take(a.createRawData(text, 8), mesh::kRouteDirect, {}));
  return 0;
}
