// The simulated medium: frames travel to every linked radio; a receiver hears a frame when it did not
// send during it, no other frame audible there overlapped it, and the seeded loss spared it.
#include "MeshSimulation.h"

#include <algorithm>
#include <cmath>

namespace mesh_simulation {

// In milliseconds. It has to stay above the airtime of the longest frame with the settings in use,
// or advance() would stop its search too early and miss an overlap.
constexpr unsigned long kLongestAirtime = 10000;

// The usual LoRa airtime formula, with explicit header and checksum. The coding rate is multiplied
// in directly, so it must be the whole denominator, 5 to 8. A spreading factor of 10 at 250 kHz
// has a symbol of 4.096 ms; 20 bytes at rate 5 take 12.25 + 33 symbols, or 186 ms rounded up.
uint32_t TimeOnAir(const LoRaSettings& settings, int length) {
  const double symbol = std::ldexp(1.0, settings.spreadingFactor) / settings.bandwidthHz * 1000.0;  // ms
  // Symbols longer than 16 ms need the low data rate mode: at 125 kHz, spreading factor 11 gives
  // 16.384 ms and switches it on, while 10 gives 8.192 ms and does not.
  const int lowDataRate = symbol > 16.0 ? 1 : 0;
  const double preamble = (8 + 4.25) * symbol;
  const double numerator = 8.0 * length - 4.0 * settings.spreadingFactor + 28 + 16;
  const double denominator = 4.0 * (settings.spreadingFactor - 2 * lowDataRate);
  const double payloadSymbols = 8 + std::max(std::ceil(numerator / denominator) * settings.codingRate, 0.0);
  return static_cast<uint32_t>(std::ceil(preamble + payloadSymbols * symbol));
}

int SimRadio::receiveRaw(uint8_t* buf, int max) {
  if (inbox.empty()) return 0;
  // A copy, because the erase on the next line would leave a reference dangling.
  SFrame frame = inbox.front();
  inbox.erase(inbox.begin());
  // A frame longer than the buffer is cut, and its rest is lost with the frame.
  int length = std::min<int>(max, static_cast<int>(frame.bytes.size()));
  std::copy(frame.bytes.begin(), frame.bytes.begin() + length, buf);
  lastSnr_ = frame.snr;
  return length;
}

uint32_t SimRadio::estimateAirtime(int len) {
  return TimeOnAir(medium_.settings, len);
}

// Good links score 1, the weakest about 0.
float SimRadio::scorePacket(float snr, int len) {
  // Linear from -7.5 dB, which scores 0, through 0 dB at 0.5 to 7.5 dB at 1. The length plays no
  // part.
  float score = (snr + 7.5f) / 15.0f;
  return std::clamp(score, 0.0f, 1.0f);
}

bool SimRadio::startTransmit(const uint8_t* bytes, int len) {
  if (transmitting_) return false;
  transmitting_ = true;
  // The same clock and formula as in Medium::begin, so the radio finishes exactly when the medium
  // counts the frame as ended.
  transmitEnd_ = medium_.clock.now + TimeOnAir(medium_.settings, len);
  medium_.begin(index_, bytes, len);
  return true;
}

bool SimRadio::isTransmitDone() {
  // This only reports. The transmitting flag stays set, and startTransmit refuses new frames until
  // it is cleared.
  return transmitting_ && medium_.clock.now >= transmitEnd_;
}

bool SimRadio::isChannelBusy() {
  return medium_.busyAt(index_);
}

void Medium::begin(int sender, const uint8_t* bytes, int len) {
  unsigned long now = clock.now;
  transmissions.push_back(
      STransmission{sender, std::vector<uint8_t>(bytes, bytes + len), now, now + TimeOnAir(settings, len)});
  // An index and not a pointer, because the vector may move its elements as it grows.
  active_.push_back(transmissions.size() - 1);
}

bool Medium::busyAt(int receiver) const {
  // A frame counts as active until advance() removes it, even if its end has already passed.
  for (size_t index : active_) {
    const STransmission& t = transmissions[index];
    if (t.sender != receiver && linked(t.sender, receiver)) return true;
  }
  return false;
}

void Medium::advance() {
  unsigned long now = clock.now;
  std::vector<size_t> ending;
  for (size_t index : active_)
    if (transmissions[index].end <= now) ending.push_back(index);
  for (size_t index : ending) {
    const STransmission& t = transmissions[index];
    for (const auto& [receiver, snr] : neighbours(t.sender)) {
      bool heard = true;
      // Overlap with any other frame audible at the receiver, or sent by it, loses the frame there.
      // Transmissions are in order of start; none lasts as long as kLongestAirtime.
      for (size_t k = transmissions.size(); k-- > 0 && heard;) {
        const STransmission& other = transmissions[k];
        // Every earlier entry started no later than this one, so none of them can reach into the
        // frame either.
        if (other.start + kLongestAirtime < t.start) break;
        if (k == index) continue;
        // Frames that only touch do not collide: one that ends at 200 and one that starts at 200
        // are both heard.
        if (other.end <= t.start || other.start >= t.end) continue;
        if (other.sender == receiver || linked(other.sender, receiver)) heard = false;
      }
      std::uniform_real_distribution<double> chance(0.0, 1.0);
      // A number is drawn only for frames that no collision has spoilt. With a loss rate of 0
      // nothing is lost, since the draw is never below 0.
      if (heard && chance(random_) < lossRate_) heard = false;
      deliveries.push_back(SDelivery{index, receiver, heard});
      if (heard && static_cast<size_t>(receiver) < radios_.size())
        radios_[static_cast<size_t>(receiver)]->inbox.push_back(SimRadio::SFrame{t.bytes, snr});
    }
  }
  // The ended frames leave the active list only. They stay in transmissions, where frames that end
  // later still have to be checked against them.
  active_.erase(std::remove_if(active_.begin(), active_.end(),
                               [&](size_t index) { return transmissions[index].end <= now; }),
                active_.end());
}

}  // namespace mesh_simulation

namespace mesh_simulation {

// Always reads 16 bytes of text, so shorter texts must be padded. Both ends must use the key of
// the text's sender to get the same code.
uint32_t TestNode::AckCodeOf(const uint8_t* text, const uint8_t* senderKey) {
  uint8_t hash[4];
  mesh::Utils::sha256(hash, sizeof hash, text, 16, senderKey, mesh::kPublicKeySize);
  return static_cast<uint32_t>(hash[0]) | (static_cast<uint32_t>(hash[1]) << 8) |
         (static_cast<uint32_t>(hash[2]) << 16) | (static_cast<uint32_t>(hash[3]) << 24);
}

uint32_t TestNode::sendText(int peer, const uint8_t* text) {
  SPeer& p = peers[static_cast<size_t>(peer)];
  mesh::Packet* packet = createDatagram(mesh::kPayloadText, p.id, p.secret, text, 16);
  if (packet != nullptr) {
    if (p.hasPath)
      sendDirect(packet, p.path.data(), p.pathLength);
    else
      sendFlood(packet);
  }
  // The code is returned even when no packet could be built, so it is no proof that anything was
  // sent.
  return AckCodeOf(text, self_id.pub_key);
}

int TestNode::searchPeersByHash(const uint8_t* hash) {
  // The matches are kept because the later callbacks name a peer by its place in this list and not
  // by its index in peers. A new search makes the old places invalid.
  matches_.clear();
  for (size_t i = 0; i < peers.size(); ++i)
    if (peers[i].id.pub_key[0] == hash[0]) matches_.push_back(static_cast<int>(i));
  return static_cast<int>(matches_.size());
}

void TestNode::getPeerSharedSecret(uint8_t* dest, int peer_idx) {
  std::copy_n(peers[static_cast<size_t>(matches_[static_cast<size_t>(peer_idx)])].secret, mesh::kSecretSize,
              dest);
}

void TestNode::onPeerDataRecv(mesh::Packet* packet, uint8_t type, int sender_idx, const uint8_t* secret,
                              uint8_t* data, size_t len) {
  // Writes one byte behind the data, so the caller's buffer must have room for len + 1.
  data[len] = 0;  // as the chat layer does with texts
  int peer = matches_[static_cast<size_t>(sender_idx)];
  received.push_back(SReceived{peer, type, std::vector<uint8_t>(data, data + len), packet->isRouteFlood()});
  // AckCodeOf reads 16 bytes, so a shorter text gets no answer.
  if (type != mesh::kPayloadText || !answerTexts || len < 16) return;
  SPeer& p = peers[static_cast<size_t>(peer)];
  uint32_t code = AckCodeOf(data, p.id.pub_key);
  uint8_t ack[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                    static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 24)};
  // A flooded text brings along the path it took, which is returned together with the
  // acknowledgement. A direct one has used up its path, so a plain acknowledgement is enough.
  if (packet->isRouteFlood()) {
    mesh::Packet* answer =
        createPathReturn(p.id, secret, packet->path, static_cast<uint8_t>(packet->path_len),
                         mesh::kPayloadAck, ack, sizeof ack);
    if (answer != nullptr) sendFlood(answer);
  } else {
    mesh::Packet* answer = createAck(ack, sizeof ack);
    if (answer == nullptr) return;
    if (p.hasPath)
      sendDirect(answer, p.path.data(), p.pathLength);
    else
      sendFlood(answer);
  }
}

void TestNode::onTraceRecv(mesh::Packet* packet, uint32_t tag, uint32_t auth_code, uint8_t flags,
                           const uint8_t* path_snrs, const uint8_t* path_hashes, uint8_t path_len) {
  // The two lists have separate lengths: the packet's path length counts the SNR bytes, and the
  // path_len argument the hash bytes.
  traces.push_back(STrace{tag, auth_code, flags,
                          std::vector<uint8_t>(path_snrs, path_snrs + packet->path_len),
                          std::vector<uint8_t>(path_hashes, path_hashes + path_len)});
}

bool TestNode::onPeerPathRecv(mesh::Packet* packet, int sender_idx, const uint8_t* secret, uint8_t* path,
                              uint8_t path_len, uint8_t extra_type, uint8_t* extra, uint8_t extra_len) {
  SPeer& p = peers[static_cast<size_t>(matches_[static_cast<size_t>(sender_idx)])];
  p.pathLength = path_len;
  // path_len packs the hash size and the hop count together, so the number of bytes has to be
  // worked out. The packed form is stored, since sendDirect expects it.
  p.path.assign(path, path + mesh::Packet::pathBytesOf(path_len));
  p.hasPath = true;
  ++pathsLearnt;
  if (extra_type == mesh::kPayloadAck && extra_len >= 4)
    acks.push_back(static_cast<uint32_t>(extra[0]) | (static_cast<uint32_t>(extra[1]) << 8) |
                   (static_cast<uint32_t>(extra[2]) << 16) | (static_cast<uint32_t>(extra[3]) << 24));
  return true;
}

void TestNode::onAdvertRecv(mesh::Packet* packet, const mesh::Identity& id, uint32_t timestamp,
                            const uint8_t* app_data, size_t app_data_len) {
  adverts.emplace_back(id.pub_key, id.pub_key + mesh::kPublicKeySize);
}

void TestNode::onAnonDataRecv(mesh::Packet* packet, const uint8_t* secret, const mesh::Identity& sender,
                              uint8_t* data, size_t len) {
  data[len] = 0;
  anonymous.emplace_back(data, data + len);
}

int TestNode::searchChannelsByHash(const uint8_t* hash, mesh::GroupChannel found[], int max) {
  int count = 0;
  // Several channels may share the one-byte hash. Matches beyond max are left out to keep within
  // the caller's array.
  for (const mesh::GroupChannel& channel : channels)
    if (channel.hash == hash[0] && count < max) found[count++] = channel;
  return count;
}

void TestNode::onGroupDataRecv(mesh::Packet* packet, uint8_t type, const mesh::GroupChannel& channel,
                               uint8_t* data, size_t len) {
  data[len] = 0;
  groups.push_back(SGroup{type, channel.hash, std::vector<uint8_t>(data, data + len)});
}

mesh::LocalIdentity FreshIdentity(std::mt19937& random, std::set<uint8_t>& taken) {
  for (;;) {
    uint8_t seed[32];
    for (uint8_t& byte : seed)
      byte = static_cast<uint8_t>(random());
    mesh::LocalIdentity id = mesh::LocalIdentity::fromSeed(seed);
    // A candidate is rejected if its first key byte is in use or its private key is not valid, and
    // the next seed is tried. There are only 256 first bytes, so the loop would not end once all
    // of them are taken.
    if (taken.count(id.pub_key[0]) != 0 || !mesh::LocalIdentity::validatePrivateKey(id.prv_key)) continue;
    taken.insert(id.pub_key[0]);
    return id;
  }
}

}  // namespace mesh_simulation
