// The chat mesh: contacts, channels, texts and their acknowledgements, requests, logins, group texts
// and keep-alive connections over the mesh's datagrams. Plaintext numbers are little-endian.
#include "mesh/lib/BaseChatMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mesh/lib/StrHelper.h"

namespace {

constexpr uint32_t kAckDelay = 200;            // ms before an acknowledgement goes back
constexpr uint32_t kSecondAckDelay = 500;      // ms: the plain acknowledgement after a multi-part one
constexpr uint32_t kReplyDelay = 300;          // ms before a request's reply goes back
constexpr uint32_t kReturnPathRetryDelay = 3000;
// Four hash bytes, the attempt byte and one random byte, as `onPeerDataRecv` fills them in.
constexpr int kPlainAckLength = 6;
// The hash alone, without attempt byte or random byte.
constexpr int kSignedAckLength = 4;

// The first 4 bytes of SHA-256 over the message followed by a public key, as a little-endian u32.
uint32_t AckHash(const uint8_t* message, int length, const uint8_t* key) {
  // Both ends must hash the same bytes with the same key, or the acknowledgement finds no match. A
  // plain text is hashed with its author's key (`self_id` in `composeMsgPacket`, the contact's key
  // on receipt), a signed text with the receiver's own key, and a keep-alive with the key of the
  // node that asks.
  uint8_t hash[4];
  mesh::Utils::sha256(hash, sizeof hash, message, length, key, mesh::kPublicKeySize);
  return mesh::ReadLittle32(hash);
}

// Marks emptied contact slots, which stay inside the counted range, so that `searchPeersByHash`
// can pass over them.
bool IsZeroKey(const uint8_t* key) {
  for (int i = 0; i < mesh::kPublicKeySize; ++i)
    if (key[i] != 0) return false;
  return true;
}

// The value of one character of the standard Base64 alphabet. Failure must be negative because 0
// is the value of 'A'; the padding sign '=' counts as a failure and so ends the text.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The number of alphabet characters that begin the text (at most len), and the bytes they decode to.
unsigned int Base64Prefix(const unsigned char* in, unsigned int len, unsigned int* bytes) {
  // Four characters give 3 bytes, and a remainder of 2 or 3 gives 1 or 2 more; a single left-over
  // character gives none. For 24 characters ending in "==", n is 22 and the bytes are 3 * 5 + 1 =
  // 16; for 44 ending in one "=", n is 43 and the bytes are 3 * 10 + 2 = 32.
  unsigned int n = 0;
  while (n < len && Base64Value(in[n]) >= 0)
    ++n;
  *bytes = 3 * (n / 4) + (n % 4 != 0 ? n % 4 - 1 : 0);
  return n;
}

}  // namespace

// Decodes up to the first character outside the alphabet and answers the bytes written. There is
// no capacity parameter: `out` must have room for the count that `Base64Prefix` gives, which is
// why `addChannel` asks for that count first.
unsigned int decode_base64(const unsigned char* in, unsigned int len, unsigned char* out) {
  unsigned int bytes = 0;
  unsigned int n = Base64Prefix(in, len, &bytes);
  uint32_t bits = 0;
  int held = 0;
  unsigned int written = 0;
  for (unsigned int i = 0; i < n; ++i) {
    // Bits already written out are not masked off: they move up and fall out of the 32 bits, and
    // the cast below keeps just the low 8. Over four characters `held` goes 6, 12 to 4, 10 to 2, 8
    // to 0, so no more than 12 bits matter at once.
    bits = bits << 6 | static_cast<uint32_t>(Base64Value(in[i]));
    held += 6;
    if (held >= 8) {
      held -= 8;
      out[written++] = static_cast<unsigned char>(bits >> held);
    }
  }
  return written;
}

// Copies the next contact out and moves on, so each call consumes an entry. The type-0 slots at
// the start of the table are visited too, and removing a regular contact between calls moves later
// ones down, so one can be passed over.
bool ContactsIterator::hasNext(const BaseChatMesh* mesh, ContactInfo& dest) {
  if (next_idx >= mesh->num_contacts) return false;
  dest = mesh->contacts[next_idx++];
  return true;
}

BaseChatMesh::BaseChatMesh(mesh::Radio& radio, mesh::MillisecondClock& ms, mesh::RNG& rng, mesh::RTCClock& rtc,
                           mesh::PacketManager& mgr, mesh::MeshTables& tables)
    : Mesh(radio, ms, rng, rtc, mgr, tables) {
  for (ContactInfo& c : contacts)
    c = ContactInfo{};
  // The type-0 slots count as present from the start, so every scan up to `num_contacts` covers
  // them and regular contacts begin right behind them. `removeContact` keeps this by never
  // shrinking the table for a type-0 slot.
  num_contacts = kTempContactSlots;
  std::memset(sort_array, 0, sizeof sort_array);
  std::memset(matching_peer_indexes, 0, sizeof matching_peer_indexes);
  // Zero means that no timeout is armed.
  send_timeout_at = 0;
  std::memset(channels, 0, sizeof channels);
  num_channels = 0;
  pending_import = nullptr;
  std::memset(scratch, 0, sizeof scratch);
  for (ConnectionSlot& c : connections)
    c = ConnectionSlot{};
}

void BaseChatMesh::loop() {
  Mesh::loop();
  // There is one timer for all sends: `sendMessage` and `sendCommandData` overwrite it, so it
  // follows the latest of them, and a matched acknowledgement sets it to 0.
  if (send_timeout_at != 0 && millisHasNowPassed(send_timeout_at)) {
    onSendTimeout();
    send_timeout_at = 0;
  }
  if (pending_import != nullptr) {
    mesh::Packet* packet = pending_import;
    // Taken out before it is handled, so that an import made by a callback during `onRecvPacket`
    // parks its own packet instead of releasing the one in use.
    pending_import = nullptr;
    onRecvPacket(packet);
    releasePacket(packet);
  }
}

// --- Adverts ---

mesh::Packet* BaseChatMesh::createSelfAdvertWith(const AdvertDataBuilder& builder) {
  // `encodeTo` cuts the name to fit this buffer. With a position, the flags and coordinates take 9
  // of the 32 bytes and leave 23 for the name; without one, 31 are left.
  uint8_t data[mesh::kMaxAdvertData];
  uint8_t length = builder.encodeTo(data);
  return createAdvert(self_id, data, length);
}

mesh::Packet* BaseChatMesh::createSelfAdvert(const char* name) {
  return createSelfAdvertWith(AdvertDataBuilder(mesh::kAdvertTypeChat, name));
}

// Millionths of a degree, truncated toward zero; a value beyond what 32 bits hold (no place on earth)
// is held at their limit rather than converted out of range.
static int32_t Millionths(double degrees) {
  // 51.5 degrees becomes 51500000, and -0.1234567 becomes -123456 as the fraction is dropped.
  double v = std::trunc(degrees * 1000000.0);
  // The comparison is negated so that a NaN, which compares false with everything, leaves here too
  // and never reaches the cast.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

mesh::Packet* BaseChatMesh::createSelfAdvert(const char* name, double lat, double lon) {
  return createSelfAdvertWith(AdvertDataBuilder(mesh::kAdvertTypeChat, name, Millionths(lat), Millionths(lon)));
}

void BaseChatMesh::populateContactFromAdvert(ContactInfo& contact, const mesh::Identity& id,
                                             const AdvertDataParser& parser, uint32_t timestamp) {
  contact = ContactInfo{};
  contact.id = id;
  // No route is known yet, so `sendToContact` floods until `onContactPathRecv` stores a path.
  contact.out_path_len = kNoRoute;
  StrHelper::strncpy(contact.name, parser.getName(), sizeof contact.name);
  contact.type = parser.getType();
  if (parser.hasLatLon()) {
    contact.latitude_e6 = parser.getIntLat();
    contact.longitude_e6 = parser.getIntLon();
  }
  contact.advert_timestamp = timestamp;
  contact.last_modified = getRTCClock()->getCurrentTime();
}

// Takes in a verified-format advert with a name: drops it when it is not newer than what is known,
// then either updates the contact, adds it, or merely reports it when the settings or a full table
// keep it out. The raw packet is saved for contacts that end up in the table.
void BaseChatMesh::onAdvertRecv(mesh::Packet* packet, const mesh::Identity& id, uint32_t timestamp,
                                const uint8_t* app_data, size_t app_data_len) {
  AdvertDataParser parser(app_data, static_cast<uint8_t>(app_data_len));
  if (!parser.isValid() || !parser.hasName()) return;
  ContactInfo* from = nullptr;
  for (int i = 0; i < num_contacts; ++i) {
    if (id.matches(contacts[i].id.pub_key)) {
      from = &contacts[i];
      break;
    }
  }
  // A replay or an older copy.
  if (from != nullptr && from->advert_timestamp >= timestamp) return;
  // The raw advert, kept for export and sharing, as a flood.
  uint8_t header = packet->header;
  // The header is changed just for the copy written to `scratch` and put back afterwards, because
  // the packet itself is still in use with its real route type.
  packet->header = static_cast<uint8_t>((header & ~mesh::kRouteMask) | mesh::kRouteFlood);
  // `scratch` must keep this copy until `putBlobByKey` below. `allocateContactSlot` may call
  // `onContactOverwrite` in between, so nothing on that way may write to `scratch`.
  int rawLength = packet->writeTo(scratch);
  packet->header = header;
  uint8_t pathLength = static_cast<uint8_t>(packet->path_len);
  if (from != nullptr && from->type == mesh::kAdvertTypeNone) {
    // A type-0 entry is replaced by the contact the advert describes.
    *from = ContactInfo{};
    // From here the advert is treated as one from an unknown node: the auto-add rules apply, and
    // its slot comes from the regular range instead of the type-0 one.
    from = nullptr;
  }
  if (from == nullptr) {
    // Used for contacts that are reported but not stored. It lives on this stack, so the callback
    // must copy what it wants to keep. The callback's second argument is true in these cases and
    // false for a contact in the table.
    ContactInfo record;
    // A hop limit of 0 means no limit. Otherwise the count must stay below it: with a limit of 3,
    // an advert with 2 path entries is added and one with 3 is merely reported.
    if (!shouldAutoAddContactType(parser.getType()) ||
        (getAutoAddMaxHops() != 0 && packet->getPathHashCount() >= getAutoAddMaxHops())) {
      populateContactFromAdvert(record, id, parser, timestamp);
      onDiscoveredContact(record, true, pathLength, packet->path);
      return;
    }
    from = allocateContactSlot(false);
    if (from == nullptr) {
      populateContactFromAdvert(record, id, parser, timestamp);
      onDiscoveredContact(record, true, pathLength, packet->path);
      onContactsFull();
      return;
    }
    populateContactFromAdvert(*from, id, parser, timestamp);
    from->room_sync_time = 0;
    // The slot may have belonged to another contact, and a secret computed for that key must not
    // be used with this one.
    from->secret_cached = false;
  }
  // Saved under the public key, where `exportContact` and `shareContactZeroHop` find it. A newer
  // advert from the same node saves again under the same key.
  putBlobByKey(id.pub_key, mesh::kPublicKeySize, scratch, rawLength);
  StrHelper::strncpy(from->name, parser.getName(), sizeof from->name);
  from->type = parser.getType();
  if (parser.hasLatLon()) {
    from->latitude_e6 = parser.getIntLat();
    from->longitude_e6 = parser.getIntLon();
  }
  // This is the sender's clock, which the replay test above compares with the sender's next
  // advert; `last_modified` is this node's clock and decides which contact gives way when the
  // table is full.
  from->advert_timestamp = timestamp;
  from->last_modified = getRTCClock()->getCurrentTime();
  onDiscoveredContact(*from, false, pathLength, packet->path);
}

// --- Contacts ---

ContactInfo* BaseChatMesh::allocateContactSlot(bool temporary) {
  // Type-0 entries reuse a fixed range and never grow the table: the one changed longest ago gives
  // way. Slots marked with the highest `last_modified` are left alone, so stamps of 50, 20 and
  // 0xFFFFFFFF yield the second slot; if none qualifies the answer is null.
  if (temporary) {
    int best = -1;
    for (int i = 0; i < kTempContactSlots; ++i) {
      const ContactInfo& c = contacts[i];
      if (c.type != mesh::kAdvertTypeNone || c.last_modified == 0xFFFFFFFFu) continue;
      if (best < 0 || c.last_modified < contacts[best].last_modified) best = i;
    }
    return best < 0 ? nullptr : &contacts[best];
  }
  // The new slot can still hold the remains of a removed contact, so the caller has to fill it
  // completely.
  if (num_contacts < kMaxContacts) return &contacts[num_contacts++];
  if (!shouldOverwriteWhenFull()) return nullptr;
  int oldest = -1;
  for (int i = kTempContactSlots; i < num_contacts; ++i) {
    // Entries flagged as kept never give way; when all regular ones are flagged, the request
    // fails.
    if (contacts[i].flags & kContactKept) continue;
    if (oldest < 0 || contacts[i].last_modified < contacts[oldest].last_modified) oldest = i;
  }
  if (oldest < 0) return nullptr;
  // Called while the slot still holds the old contact, so the key passed is the one about to
  // disappear. It points into the table and is good just until the caller writes the slot.
  onContactOverwrite(contacts[oldest].id.pub_key);
  return &contacts[oldest];
}

// Stores a copy in a slot chosen by the contact's type. No search for an entry with the same key
// is made; with two of them, the lookups answer the one lower in the table.
bool BaseChatMesh::addContact(const ContactInfo& contact) {
  ContactInfo* slot = allocateContactSlot(contact.type == mesh::kAdvertTypeNone);
  if (slot == nullptr) return false;
  *slot = contact;
  // The cached secret of the given copy is not taken over; `cacheSecret` computes it from the key
  // on first use.
  slot->secret_cached = false;
  return true;
}

bool BaseChatMesh::removeContact(ContactInfo& contact) {
  for (int i = 0; i < num_contacts; ++i) {
    if (!contact.id.matches(contacts[i].id.pub_key)) continue;
    if (i < kTempContactSlots) {
      // A type-0 slot is emptied where it is: moving the regular contacts up would put one of them
      // among the slots kept for type 0.
      contacts[i] = ContactInfo{};
      return true;
    }
    // With 10 contacts and index 6 removed, 7 to 9 move to 6 to 8 and the count becomes 9.
    // Pointers, references and match indexes to that entry or later ones then name a different
    // contact, including `contact` itself when it refers into the table.
    for (int j = i; j + 1 < num_contacts; ++j)
      contacts[j] = contacts[j + 1];
    --num_contacts;
    return true;
  }
  return false;
}

bool BaseChatMesh::getContactByIdx(uint32_t idx, ContactInfo& dest) const {
  if (idx >= static_cast<uint32_t>(num_contacts)) return false;
  dest = contacts[idx];
  return true;
}

// Answers the first entry whose key begins with the given bytes. The prefix may not exceed the key
// size, and a length of 0 matches the first slot.
ContactInfo* BaseChatMesh::lookupContactByPubKey(const uint8_t* key, int prefix_len) {
  for (int i = 0; i < num_contacts; ++i)
    if (std::memcmp(contacts[i].id.pub_key, key, static_cast<size_t>(prefix_len)) == 0) return &contacts[i];
  return nullptr;
}

ContactInfo* BaseChatMesh::searchContactsByPrefix(const char* name) {
  size_t length = std::strlen(name);
  for (int i = 0; i < num_contacts; ++i)
    if (std::strncmp(contacts[i].name, name, length) == 0) return &contacts[i];
  return nullptr;
}

void BaseChatMesh::scanRecentContacts(int last_n, ContactVisitor* visitor) {
  // Indexes are sorted rather than contacts, because the table's order separates type-0 slots from
  // regular ones and other code holds indexes into it. The visitor must not remove contacts, since
  // the sorted indexes would then be off.
  for (int i = 0; i < num_contacts; ++i)
    sort_array[i] = static_cast<uint32_t>(i);
  std::stable_sort(sort_array, sort_array + num_contacts, [this](uint32_t a, uint32_t b) {
    return contacts[a].advert_timestamp > contacts[b].advert_timestamp;
  });
  // Zero asks for all contacts, as does a number beyond the count: with 12 contacts, 0 and 50 both
  // give 12, and 5 gives the five with the newest adverts.
  int n = last_n == 0 || last_n > num_contacts ? num_contacts : last_n;
  for (int i = 0; i < n; ++i)
    visitor->visit(contacts[sort_array[i]]);
}

// Answers the length of the raw advert that `onAdvertRecv` saved, the form that `importContact`
// reads.
uint8_t BaseChatMesh::exportContact(const ContactInfo& contact, uint8_t* dest) {
  return static_cast<uint8_t>(getBlobByKey(contact.id.pub_key, mesh::kPublicKeySize, dest));
}

bool BaseChatMesh::importContact(const uint8_t* data, uint8_t len) {
  mesh::Packet* packet = obtainNewPacket();
  if (packet == nullptr) return false;
  if (!packet->readFrom(data, len) || packet->getPayloadType() != mesh::kPayloadAdvert) {
    releasePacket(packet);
    return false;
  }
  // Handled by the next loop as a flood that was never seen.
  packet->header = static_cast<uint8_t>((packet->header & ~mesh::kRouteMask) | mesh::kRouteFlood);
  // Without this, an advert heard earlier could be dropped as already seen. `onAdvertRecv` still
  // ignores it if the contact's stored timestamp is the same or newer.
  getTables()->clear(packet);
  // One import waits at a time: a second one before the next `loop` replaces the first.
  if (pending_import != nullptr) releasePacket(pending_import);
  pending_import = packet;
  return true;
}

bool BaseChatMesh::shareContactZeroHop(const ContactInfo& contact) {
  int length = getBlobByKey(contact.id.pub_key, mesh::kPublicKeySize, scratch);
  if (length <= 0 || length > mesh::kMaxPacketSize) return false;
  mesh::Packet* packet = obtainNewPacket();
  if (packet == nullptr) return false;
  if (!packet->readFrom(scratch, static_cast<uint8_t>(length))) {
    releasePacket(packet);
    return false;
  }
  uint16_t codes[2] = {0, 0};
  sendZeroHop(packet, codes, 0);
  return true;
}

void BaseChatMesh::bootstrapRTCfromContacts() {
  uint32_t latest = 0;
  for (int i = 0; i < num_contacts; ++i)
    latest = std::max(latest, contacts[i].last_modified);
  if (latest != 0) getRTCClock()->setCurrentTime(latest + 1);
}

// Computes the secret once per entry. Code that puts another key into an entry has to clear
// `secret_cached`, or the old peer's secret stays in use.
void BaseChatMesh::cacheSecret(ContactInfo& contact) {
  if (contact.secret_cached) return;
  self_id.calcSharedSecret(contact.shared_secret, contact.id.pub_key);
  contact.secret_cached = true;
}

// Translates a position in the last `searchPeersByHash` result into a table entry. The result
// holds table indexes, so contacts must not move between the search and this call.
ContactInfo* BaseChatMesh::contactOfMatch(int match) {
  if (match < 0 || match >= num_matches) return nullptr;
  return &contacts[matching_peer_indexes[match]];
}

int BaseChatMesh::searchPeersByHash(const uint8_t* hash) {
  num_matches = 0;
  // One byte of the key is too little to single out a peer, so up to 8 candidates are collected,
  // in table order.
  for (int i = 0; i < num_contacts && num_matches < 8; ++i) {
    // An empty slot's key is all zeros: no peer has it, and its secret would be all zeros too.
    if (contacts[i].id.pub_key[0] == hash[0] && !IsZeroKey(contacts[i].id.pub_key))
      matching_peer_indexes[num_matches++] = i;
  }
  return num_matches;
}

void BaseChatMesh::getPeerSharedSecret(uint8_t* dest, int peer_idx) {
  ContactInfo* contact = contactOfMatch(peer_idx);
  // For an unknown match `dest` is left as it was.
  if (contact == nullptr) return;
  cacheSecret(*contact);
  std::memcpy(dest, contact->shared_secret, mesh::kSecretSize);
}

// --- Channels ---

ChannelDetails* BaseChatMesh::addChannel(const char* name, const char* psk_base64) {
  if (num_channels >= kMaxChannels) return nullptr;
  ChannelDetails& slot = channels[num_channels];
  // Clears the whole field so that a 16-byte key leaves zeros in the second half, which is how
  // `setChannel` later tells the two key lengths apart.
  std::memset(slot.channel.secret, 0, sizeof slot.channel.secret);
  const auto* text = reinterpret_cast<const unsigned char*>(psk_base64);
  auto length = static_cast<unsigned int>(std::strlen(psk_base64));
  unsigned int bytes = 0;
  Base64Prefix(text, length, &bytes);
  if (bytes > mesh::kSecretSize) return nullptr;  // refused before decoding
  unsigned int keyLength = decode_base64(text, length, slot.channel.secret);
  if (keyLength != 16 && keyLength != 32) return nullptr;
  // The hash covers just the bytes of the key, 16 or 32, not the zero filling; `setChannel` must
  // come to the same length for the same key.
  mesh::Utils::sha256(&slot.channel.hash, 1, slot.channel.secret, static_cast<int>(keyLength));
  StrHelper::strncpy(slot.name, name, sizeof slot.name);
  ++num_channels;
  return &slot;
}

bool BaseChatMesh::getChannel(int idx, ChannelDetails& dest) const {
  // The bound is the table size, not `num_channels`, so unused slots can be read as well.
  if (idx < 0 || idx >= kMaxChannels) return false;
  dest = channels[idx];
  return true;
}

bool BaseChatMesh::setChannel(int idx, const ChannelDetails& src) {
  if (idx < 0 || idx >= kMaxChannels) return false;
  channels[idx] = src;
  // The key length is not stored, so it is inferred: any nonzero byte in the second half makes it
  // a 32-byte key. The hash is then computed afresh and the one in `src` is ignored.
  bool longKey = false;
  for (int i = 16; i < mesh::kSecretSize; ++i)
    longKey = longKey || src.channel.secret[i] != 0;
  mesh::Utils::sha256(&channels[idx].channel.hash, 1, src.channel.secret, longKey ? 32 : 16);
  return true;
}

int BaseChatMesh::findChannelIdx(const mesh::GroupChannel& channel) const {
  for (int i = 0; i < kMaxChannels; ++i)
    if (std::memcmp(channels[i].channel.secret, channel.secret, mesh::kSecretSize) == 0) return i;
  return -1;
}

// Several channels can share a one-byte hash, so all matches up to `max` are copied out.
int BaseChatMesh::searchChannelsByHash(const uint8_t* hash, mesh::GroupChannel dest[], int max) {
  int n = 0;
  for (int i = 0; i < kMaxChannels && n < max; ++i)
    if (channels[i].channel.hash == hash[0]) dest[n++] = channels[i].channel;
  return n;
}

// --- Messages ---

int BaseChatMesh::sendToContact(const ContactInfo& recipient, mesh::Packet* packet, uint32_t& est_timeout) {
  uint32_t airtime = _radio->estimateAirtime(packet->getRawLength());
  if (recipient.out_path_len == kNoRoute) {
    sendFloodScoped(recipient, packet, 0);
    est_timeout = calcFloodTimeoutMillisFor(airtime);
    return kMsgSentFlood;
  }
  sendDirect(packet, recipient.out_path, recipient.out_path_len, 0);
  est_timeout = calcDirectTimeoutMillisFor(airtime, recipient.out_path_len);
  return kMsgSentDirect;
}

// The secret shared with a contact: the table's cached copy when the contact is in the table (cached on
// first use), else computed for the copy given.
void BaseChatMesh::secretWith(const ContactInfo& contact, uint8_t* secret) {
  // Callers may pass a copy of a contact, so the table's entry is looked up to let the secret be
  // cached where later sends find it.
  ContactInfo* entry = lookupContactByPubKey(contact.id.pub_key, mesh::kPublicKeySize);
  if (entry != nullptr) cacheSecret(*entry);
  const ContactInfo& known = entry != nullptr ? *entry : contact;
  if (known.secret_cached) {
    std::memcpy(secret, known.shared_secret, mesh::kSecretSize);
  } else {
    self_id.calcSharedSecret(secret, contact.id.pub_key);
  }
}

mesh::Packet* BaseChatMesh::composeMsgPacket(const ContactInfo& recipient, uint32_t timestamp, uint8_t attempt,
                                             const char* text, uint32_t& expected_ack) {
  size_t length = std::strlen(text);
  // The flag byte has two bits for the attempt, so from 4 on the number follows the text behind a
  // NUL, which costs two bytes of text.
  if (length > kMaxTextLength || (attempt >= 4 && length > kMaxTextLength - 2)) return nullptr;
  uint8_t plain[5 + kMaxTextLength + 2];
  mesh::WriteLittle32(plain, timestamp);
  // The text type sits above the two attempt bits: attempt 5 puts 1 here, and the full 5 goes into
  // the tail below.
  plain[4] = static_cast<uint8_t>((attempt & 3) | kTextPlain << 2);
  std::memcpy(plain + 5, text, length);
  int total = 5 + static_cast<int>(length);
  // Hashed before the tail is added, because the receiver hashes no further than the end of the
  // text. Attempts 1 and 5 of the same text and timestamp therefore expect the same
  // acknowledgement.
  expected_ack = AckHash(plain, total, self_id.pub_key);
  if (attempt >= 4) {
    plain[total] = 0;
    plain[total + 1] = attempt;
    total += 2;
  }
  uint8_t secret[mesh::kSecretSize];
  secretWith(recipient, secret);
  return createDatagram(mesh::kPayloadText, recipient.id, secret, plain, static_cast<size_t>(total));
}

int BaseChatMesh::sendMessage(const ContactInfo& recipient, uint32_t timestamp, uint8_t attempt, const char* text,
                              uint32_t& expected_ack, uint32_t& est_timeout) {
  mesh::Packet* packet = composeMsgPacket(recipient, timestamp, attempt, text, expected_ack);
  if (packet == nullptr) return kMsgSendFailed;
  int result = sendToContact(recipient, packet, est_timeout);
  send_timeout_at = futureMillis(static_cast<int>(est_timeout));
  return result;
}

// Like `sendMessage`, but without an expected hash: the receiving side sends no acknowledgement
// for a command, at most a path return when it came by flood. Just the low two bits of the attempt
// are sent.
int BaseChatMesh::sendCommandData(const ContactInfo& recipient, uint32_t timestamp, uint8_t attempt,
                                  const char* text, uint32_t& est_timeout) {
  size_t length = std::strlen(text);
  if (length > kMaxTextLength) return kMsgSendFailed;
  uint8_t plain[5 + kMaxTextLength];
  mesh::WriteLittle32(plain, timestamp);
  plain[4] = static_cast<uint8_t>((attempt & 3) | kTextCommand << 2);
  std::memcpy(plain + 5, text, length);
  uint8_t secret[mesh::kSecretSize];
  secretWith(recipient, secret);
  mesh::Packet* packet = createDatagram(mesh::kPayloadText, recipient.id, secret, plain, 5 + length);
  if (packet == nullptr) return kMsgSendFailed;
  int result = sendToContact(recipient, packet, est_timeout);
  send_timeout_at = futureMillis(static_cast<int>(est_timeout));
  return result;
}

bool BaseChatMesh::sendGroupMessage(uint32_t timestamp, mesh::GroupChannel& channel, const char* sender_name,
                                    const char* text, int text_len) {
  // The extra byte is for the NUL that `snprintf` writes; it is not sent.
  uint8_t plain[5 + kMaxTextLength + 1];
  mesh::WriteLittle32(plain, timestamp);
  plain[4] = 0;
  char* body = reinterpret_cast<char*>(plain + 5);
  // The sender's name travels as part of the text, since nothing else in this plaintext tells who
  // wrote it.
  int prefix = std::snprintf(body, kMaxTextLength + 1, "%s: ", sender_name);
  // `snprintf` answers the length it wanted, which can exceed what it wrote, so it is held at the
  // limit and the text then gets no room. A five-letter name takes 7 bytes and leaves
  // `kMaxTextLength` - 7 for the text.
  if (prefix < 0 || prefix > kMaxTextLength) prefix = kMaxTextLength;
  int room = kMaxTextLength - prefix;
  int length = text_len < 0 ? 0 : std::min(text_len, room);
  std::memcpy(body + prefix, text, static_cast<size_t>(length));
  mesh::Packet* packet =
      createGroupDatagram(mesh::kPayloadChannelText, channel, plain, static_cast<size_t>(5 + prefix + length));
  if (packet == nullptr) return false;
  sendFloodScoped(channel, packet, 0);
  return true;
}

bool BaseChatMesh::sendGroupData(mesh::GroupChannel& channel, uint8_t* path, uint8_t path_len, uint16_t data_type,
                                 const uint8_t* data, int len) {
  if (len < 0 || len > kMaxGroupDataLength) return false;
  uint8_t plain[3 + kMaxGroupDataLength];
  plain[0] = static_cast<uint8_t>(data_type);
  plain[1] = static_cast<uint8_t>(data_type >> 8);
  // The length is sent explicitly because `onGroupDataRecv` passes on exactly this many bytes and
  // allows the plaintext to be longer.
  plain[2] = static_cast<uint8_t>(len);
  if (len > 0) std::memcpy(plain + 3, data, static_cast<size_t>(len));
  mesh::Packet* packet =
      createGroupDatagram(mesh::kPayloadChannelData, channel, plain, static_cast<size_t>(3 + len));
  if (packet == nullptr) return false;
  if (path_len == kNoRoute) {
    sendFloodScoped(channel, packet, 0);
  } else {
    sendDirect(packet, path, path_len, 0);
  }
  return true;
}

int BaseChatMesh::sendLogin(const ContactInfo& recipient, const char* password, uint32_t& est_timeout) {
  uint8_t plain[8 + kMaxPasswordLength];
  mesh::WriteLittle32(plain, getRTCClock()->getUniqueTime());
  int length = 4;
  // A room also gets the time of the newest signed message seen from it, placed before the
  // password.
  if (recipient.type == mesh::kAdvertTypeRoom) {
    mesh::WriteLittle32(plain + length, recipient.room_sync_time);
    length += 4;
  }
  // A longer password is cut without an error, and no NUL is sent: its end is the end of the
  // plaintext.
  size_t passwordLength = std::min(std::strlen(password), static_cast<size_t>(kMaxPasswordLength));
  std::memcpy(plain + length, password, passwordLength);
  length += static_cast<int>(passwordLength);
  uint8_t secret[mesh::kSecretSize];
  secretWith(recipient, secret);
  mesh::Packet* packet = createAnonDatagram(mesh::kPayloadAnonRequest, self_id, recipient.id, secret, plain,
                                            static_cast<size_t>(length));
  if (packet == nullptr) return kMsgSendFailed;
  return sendToContact(recipient, packet, est_timeout);
}

int BaseChatMesh::sendAnonReq(const ContactInfo& recipient, const uint8_t* data, uint8_t len, uint32_t& tag,
                              uint32_t& est_timeout) {
  // Four bytes of the payload are needed for the tag.
  if (len > mesh::kMaxAnonDatagramData - 4) return kMsgSendFailed;
  uint8_t plain[mesh::kMaxAnonDatagramData];
  tag = getRTCClock()->getUniqueTime();
  mesh::WriteLittle32(plain, tag);
  if (len > 0) std::memcpy(plain + 4, data, len);
  uint8_t secret[mesh::kSecretSize];
  secretWith(recipient, secret);
  mesh::Packet* packet = createAnonDatagram(mesh::kPayloadAnonRequest, self_id, recipient.id, secret, plain,
                                            static_cast<size_t>(4 + len));
  if (packet == nullptr) return kMsgSendFailed;
  return sendToContact(recipient, packet, est_timeout);
}

int BaseChatMesh::sendRequest(const ContactInfo& recipient, const uint8_t* req_data, uint8_t len, uint32_t& tag,
                              uint32_t& est_timeout) {
  if (len > kMaxRequestLength) return kMsgSendFailed;
  uint8_t plain[4 + kMaxRequestLength];
  // The tag is a unique clock value that leads the plaintext, and the caller gets it back to
  // identify this request.
  tag = getRTCClock()->getUniqueTime();
  mesh::WriteLittle32(plain, tag);
  if (len > 0) std::memcpy(plain + 4, req_data, len);
  uint8_t secret[mesh::kSecretSize];
  secretWith(recipient, secret);
  mesh::Packet* packet =
      createDatagram(mesh::kPayloadRequest, recipient.id, secret, plain, static_cast<size_t>(4 + len));
  if (packet == nullptr) return kMsgSendFailed;
  return sendToContact(recipient, packet, est_timeout);
}

int BaseChatMesh::sendRequest(const ContactInfo& recipient, uint8_t req_type, uint32_t& tag,
                              uint32_t& est_timeout) {
  // The type, four zero bytes, then four random bytes; with the tag in front the plaintext is 13
  // bytes.
  uint8_t request[9] = {req_type, 0, 0, 0, 0};
  getRNG()->random(request + 5, 4);
  return sendRequest(recipient, request, sizeof request, tag, est_timeout);
}

void BaseChatMesh::sendAckTo(const ContactInfo& dest, const uint8_t* ack, uint8_t len) {
  if (dest.out_path_len == kNoRoute) {
    mesh::Packet* packet = createAck(ack, len);
    if (packet != nullptr) sendFloodScoped(dest, packet, kAckDelay);
    return;
  }
  uint32_t delay = kAckDelay;
  // With extra transmissions on, the acknowledgement goes down the route twice, as a multi-part
  // one after 200 ms and a plain one after 500 ms, so losing one does not lose the answer.
  if (getExtraAckTransmitCount() != 0) {
    mesh::Packet* multi = createMultiAck(ack, len, 1);
    if (multi != nullptr) sendDirect(multi, dest.out_path, dest.out_path_len, kAckDelay);
    delay = kSecondAckDelay;
  }
  mesh::Packet* packet = createAck(ack, len);
  if (packet != nullptr) sendDirect(packet, dest.out_path, dest.out_path_len, delay);
}

// Handles a decrypted text, request or response from a contact. What came by flood is answered
// with a path return, which teaches the sender a route and carries the acknowledgement or reply in
// the same packet; what came directly is answered with a separate packet.
void BaseChatMesh::onPeerDataRecv(mesh::Packet* packet, uint8_t type, int sender_idx, const uint8_t* secret,
                                  uint8_t* data, size_t len) {
  ContactInfo* from = contactOfMatch(sender_idx);
  if (from == nullptr) return;
  uint8_t pathLength = static_cast<uint8_t>(packet->path_len);
  uint32_t now = getRTCClock()->getCurrentTime();
  if (type == mesh::kPayloadText && len >= 6) {
    uint32_t timestamp = mesh::ReadLittle32(data);
    uint8_t textType = data[4] >> 2;
    data[len] = 0;  // the buffer holds one byte more than the plaintext
    uint8_t ack[kPlainAckLength];
    int ackLength;
    if (textType == kTextCommand) {
      onCommandDataRecv(*from, packet, timestamp, reinterpret_cast<const char*>(data + 5));
      if (packet->isRouteFlood()) {
        // A command gets no acknowledgement, so this path return carries nothing but the route.
        mesh::Packet* path = createPathReturn(from->id, secret, packet->path, pathLength, 0, nullptr, 0);
        if (path != nullptr) sendFloodScoped(*from, path, 0);
      }
      return;
    } else if (textType == kTextSigned && len >= 9) {
      // Moves forward only, so an older message arriving late cannot set the sync time back.
      if (timestamp > from->room_sync_time) from->room_sync_time = timestamp;
      from->last_modified = now;
      const char* text = reinterpret_cast<const char*>(data + 9);
      onSignedMessageRecv(*from, packet, timestamp, data + 5, text);
      // Covers the timestamp, the flag byte, the four bytes before the text and the text itself.
      mesh::WriteLittle32(ack, AckHash(data, 9 + static_cast<int>(std::strlen(text)), self_id.pub_key));
      ackLength = kSignedAckLength;
    } else if (textType == kTextPlain) {
      from->last_modified = now;
      const char* text = reinterpret_cast<const char*>(data + 5);
      onMessageRecv(*from, packet, timestamp, text);
      size_t textLength = std::strlen(text);
      mesh::WriteLittle32(ack, AckHash(data, 5 + static_cast<int>(textLength), from->id.pub_key));
      // The byte after the text's NUL: the attempt number of a fifth or later attempt.
      size_t after = 5 + textLength + 1;
      // For the text "hi" sent as attempt 5, the text is at 5 and 6, its NUL at 7 and the number
      // at 8, so `after` is 8 and, with a length of 9, the 5 is echoed. Attempts 0 to 3 have no
      // such tail.
      ack[4] = after < len ? data[after] : 0;
      getRNG()->random(ack + 5, 1);
      ackLength = kPlainAckLength;
    } else {
      return;
    }
    if (packet->isRouteFlood()) {
      mesh::Packet* path = createPathReturn(from->id, secret, packet->path, pathLength, mesh::kPayloadAck, ack,
                                            static_cast<size_t>(ackLength));
      if (path != nullptr) sendFloodScoped(*from, path, kAckDelay);
    } else {
      sendAckTo(*from, ack, static_cast<uint8_t>(ackLength));
    }
  } else if (type == mesh::kPayloadRequest && len >= 5) {
    uint32_t timestamp = mesh::ReadLittle32(data);
    // The reply is built in `scratch` and must stay there until the packet is created below. A
    // length of 0 means that there is nothing to answer.
    uint8_t replyLength = onContactRequest(*from, timestamp, data + 4, static_cast<uint8_t>(len - 4), scratch);
    if (replyLength == 0) return;
    if (packet->isRouteFlood()) {
      mesh::Packet* path = createPathReturn(from->id, secret, packet->path, pathLength, mesh::kPayloadResponse,
                                            scratch, replyLength);
      if (path != nullptr) sendFloodScoped(*from, path, kReplyDelay);
      return;
    }
    mesh::Packet* reply = createDatagram(mesh::kPayloadResponse, from->id, secret, scratch, replyLength);
    if (reply == nullptr) return;
    if (from->out_path_len != kNoRoute) {
      sendDirect(reply, from->out_path, from->out_path_len, kReplyDelay);
    } else {
      sendFloodScoped(*from, reply, kReplyDelay);
    }
  } else if (type == mesh::kPayloadResponse && len >= 1) {
    onContactResponse(*from, data, static_cast<uint8_t>(len));
    // A response that was flooded although a route to the contact is known suggests that the
    // contact lacks the way back, so the path is sent to it again.
    if (packet->isRouteFlood() && from->out_path_len != kNoRoute)
      handleReturnPathRetry(*from, packet->path, pathLength);
  }
}

void BaseChatMesh::onAckRecv(mesh::Packet* packet, uint32_t ack_crc) {
  uint8_t ack[4];
  mesh::WriteLittle32(ack, ack_crc);
  if (processAck(ack) != nullptr) {
    send_timeout_at = 0;
    packet->header = mesh::kHeaderConsumed;  // acknowledged here: it travels no further
  }
}

bool BaseChatMesh::onPeerPathRecv(mesh::Packet* packet, int sender_idx, const uint8_t* secret, uint8_t* path,
                                  uint8_t path_len, uint8_t extra_type, uint8_t* extra, uint8_t extra_len) {
  ContactInfo* from = contactOfMatch(sender_idx);
  if (from == nullptr) return false;
  return onContactPathRecv(*from, packet->path, static_cast<uint8_t>(packet->path_len), path, path_len, extra_type,
                           extra, extra_len);
}

bool BaseChatMesh::onContactPathRecv(ContactInfo& contact, uint8_t* in_path, uint8_t in_path_len, uint8_t* out_path,
                                     uint8_t out_path_len, uint8_t extra_type, uint8_t* extra, uint8_t extra_len) {
  // The newest path received replaces the stored route, and later sends to this contact go direct.
  contact.out_path_len = mesh::Packet::copyPath(contact.out_path, out_path, out_path_len);
  contact.last_modified = getRTCClock()->getCurrentTime();
  onContactPathUpdated(contact);
  // The extra part can hold what would otherwise be a packet of its own, so it is treated as in
  // `onAckRecv` and `onPeerDataRecv`.
  if (extra_type == mesh::kPayloadAck && extra_len >= 4) {
    if (processAck(extra) != nullptr) send_timeout_at = 0;
  } else if (extra_type == mesh::kPayloadResponse && extra_len >= 1) {
    onContactResponse(contact, extra, extra_len);
  }
  return true;
}

void BaseChatMesh::handleReturnPathRetry(const ContactInfo& contact, const uint8_t* path, uint8_t path_len) {
  uint8_t secret[mesh::kSecretSize];
  secretWith(contact, secret);
  mesh::Packet* packet = createPathReturn(contact.id, secret, path, path_len, 0, nullptr, 0);
  if (packet != nullptr) sendDirect(packet, contact.out_path, contact.out_path_len, kReturnPathRetryDelay);
}

// Each flood to a contact in this class goes through here, and each flood to a channel through the
// overload below.
void BaseChatMesh::sendFloodScoped(const ContactInfo&, mesh::Packet* packet, uint32_t delay_millis) {
  sendFlood(packet, delay_millis, 1);
}

void BaseChatMesh::sendFloodScoped(const mesh::GroupChannel&, mesh::Packet* packet, uint32_t delay_millis) {
  sendFlood(packet, delay_millis, 1);
}

void BaseChatMesh::onGroupDataRecv(mesh::Packet* packet, uint8_t type, const mesh::GroupChannel& channel,
                                   uint8_t* data, size_t len) {
  // The bits above the two attempt bits must be 0, so just text type 0 is accepted.
  if (type == mesh::kPayloadChannelText && len >= 5 && data[4] <= 3) {
    data[len] = 0;
    onChannelMessageRecv(channel, packet, mesh::ReadLittle32(data), reinterpret_cast<const char*>(data + 5));
  } else if (type == mesh::kPayloadChannelData && len >= 3) {
    size_t n = data[2];
    // The claimed length is checked against what arrived; `len` is at least 3 here, so the
    // subtraction cannot wrap.
    if (n <= len - 3) onChannelDataRecv(channel, packet, static_cast<uint16_t>(data[0] | data[1] << 8), data + 3, n);
  }
}

// --- Keep-alive connections ---

bool BaseChatMesh::startConnection(const ContactInfo& contact, uint16_t keep_alive_secs) {
  int chosen = -1;
  for (int i = 0; i < kMaxConnections; ++i) {
    // The peer's own slot is preferred so that restarting a connection changes its period instead
    // of taking a second slot. A period of 0 marks a slot as free throughout.
    if (connections[i].keep_alive_ms != 0 && connections[i].peer.matches(contact.id.pub_key)) {
      chosen = i;
      break;
    }
  }
  if (chosen < 0) {
    for (int i = 0; i < kMaxConnections; ++i)
      if (connections[i].keep_alive_ms == 0) chosen = i;  // the last free slot
  }
  if (chosen < 0) return false;
  ConnectionSlot& slot = connections[chosen];
  slot.peer = contact.id;
  // The longest period, 65535 seconds, is 65535000 ms and still fits the int that `futureMillis`
  // is given.
  slot.keep_alive_ms = static_cast<uint32_t>(keep_alive_secs) * 1000;
  slot.next_ping_at = futureMillis(static_cast<int>(slot.keep_alive_ms));
  slot.expected_ack = 0;
  slot.last_heard = getRTCClock()->getCurrentTime();
  return true;
}

void BaseChatMesh::stopConnection(const uint8_t* pub_key) {
  for (ConnectionSlot& slot : connections) {
    if (slot.peer.matches(pub_key)) {
      slot.next_ping_at = 0;
      slot.last_heard = 0;
      slot.keep_alive_ms = 0;
      slot.expected_ack = 0;
      return;
    }
  }
}

bool BaseChatMesh::hasConnectionTo(const uint8_t* pub_key) const {
  for (const ConnectionSlot& slot : connections)
    if (slot.keep_alive_ms != 0 && slot.peer.matches(pub_key)) return true;
  return false;
}

void BaseChatMesh::markConnectionActive(const ContactInfo& contact) {
  for (ConnectionSlot& slot : connections) {
    if (slot.keep_alive_ms != 0 && slot.peer.matches(contact.id.pub_key)) {
      // Hearing from the peer counts as much as an answered ping, so the next ping is put off by a
      // whole period.
      slot.last_heard = getRTCClock()->getCurrentTime();
      slot.next_ping_at = futureMillis(static_cast<int>(slot.keep_alive_ms));
      return;
    }
  }
}

ContactInfo* BaseChatMesh::checkConnectionsAck(const uint8_t* data) {
  uint32_t ack = mesh::ReadLittle32(data);
  for (ConnectionSlot& slot : connections) {
    if (slot.keep_alive_ms == 0 || slot.expected_ack == 0 || slot.expected_ack != ack) continue;
    // Cleared so that the same acknowledgement counts once; 0 means that none is awaited.
    slot.expected_ack = 0;
    slot.last_heard = getRTCClock()->getCurrentTime();
    slot.next_ping_at = futureMillis(static_cast<int>(slot.keep_alive_ms));
    return lookupContactByPubKey(slot.peer.pub_key, mesh::kPublicKeySize);
  }
  return nullptr;
}

void BaseChatMesh::checkConnections() {
  uint32_t now = getRTCClock()->getCurrentTime();
  for (ConnectionSlot& slot : connections) {
    if (slot.keep_alive_ms == 0) continue;
    // Measured in clock seconds, while pings run on the millisecond clock. With a 20-second period
    // and no answer, pings go out at about 20 and 40 seconds and the slot is freed at 50.
    if (now >= slot.last_heard + (slot.keep_alive_ms / 1000) * 5 / 2) {
      // Not heard for two and a half keep-alive periods: gone.
      slot = ConnectionSlot{};
      continue;
    }
    if (!millisHasNowPassed(slot.next_ping_at)) continue;
    ContactInfo* contact = lookupContactByPubKey(slot.peer.pub_key, mesh::kPublicKeySize);
    if (contact == nullptr || contact->out_path_len == kNoRoute) continue;  // tried again at the next call
    uint8_t request[9];
    mesh::WriteLittle32(request, getRTCClock()->getUniqueTime());
    request[4] = kRequestKeepAlive;
    mesh::WriteLittle32(request + 5, contact->room_sync_time);
    // Each ping replaces the hash awaited, so a late answer to the previous ping no longer
    // matches.
    slot.expected_ack = AckHash(request, sizeof request, self_id.pub_key);
    cacheSecret(*contact);
    mesh::Packet* packet =
        createDatagram(mesh::kPayloadRequest, contact->id, contact->shared_secret, request, sizeof request);
    if (packet != nullptr) sendDirect(packet, contact->out_path, contact->out_path_len, 0);
    slot.next_ping_at = futureMillis(static_cast<int>(slot.keep_alive_ms));
  }
}
