// The chat mesh's hooks filled for the host: received texts go to the message ring, acknowledgements
// settle tracked sends, contact changes reach the mirror and the kept-contact list, and every frame feeds
// the status counters. Also the clocks, the random source, the seen table and the shared state. All of
// it runs on the mesh thread except HostMeshRandom and the clocks' readers; gLock is held only while
// shared records are touched (and, by processAck and Mirror, while the contact table is read: only the
// mesh thread changes it).
#include "mesh/node/HostMeshNode.h"

#include "mesh/node/HostMeshBlobs.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "mesh/lib/StrHelper.h"

// --- Shared state ---

std::mutex gLock;
// Notified by the interface functions after they have changed a request under gLock, so a waiter
// that checks under the same lock cannot miss one.
std::condition_variable gWake;
// Must be set before the node runs: LoadContacts and logRxRaw use it unchecked. Its frequencyError
// and rereadCheck hooks may be null, loadBlob may not.
const HostMeshPlatform* gPlatform = nullptr;
HostMeshNode* gNode = nullptr;
HostRTC gRTC;
HostMillis gMillis;
HostRNG gRNG;
SimpleMeshTables gTables;
HostMeshSettings gSettings;

// From here to gUnreadableLength the records are shared between the host's threads and the mesh
// thread; hold gLock to read or write them.
HostMeshStatusInfo gStatus;
HostMeshChannelEntry gChannels[kChannelSlots];
long gChannelCount = 0;
char gNameWanted[32];
HostMeshRadioSettings gRadioWanted;
bool gAdvertAsked = false, gNameAsked = false, gRadioAsked = false, gChannelsChanged = false;
bool gHasLocation = false;
double gLatitude = 0, gLongitude = 0;
HostMeshContactAsk gContactAsks[kContactAskSlots];
int gContactAskCount = 0;
HostMeshContact gContacts[kMirrorSize];
long gContactCount = 0;
HostMeshMessage gMessages[kMessageRing];
// gMessageHead is the oldest message, and the next one goes to (head + count) modulo kMessageRing.
int gMessageCount = 0, gMessageHead = 0;
HostMeshSend gSends[kSendSlots];
// Starts at 1, since 0 means an unused slot in gSends and a refused send to the caller.
uint64_t gNextSendId = 1;
uint8_t gMismatched[256];
int gMismatchedLength = 0;
uint8_t gUnreadable[256];
int gUnreadableLength = 0;

// From here to gLastRawLength the values belong to the mesh thread and are used without gLock; do
// not touch them from an interface function.
bool gContactsChanged = false;
int64_t gContactsChangedAt = 0;
uint32_t gContactsSignature = 0;
uint8_t gLastRaw[256];
int gLastRawLength = 0;

// Atomic so that they can be read and set without gLock. gPowered starts true, so a host that
// registers no power switch counts as powered.
std::atomic<bool> gStarted{false}, gWillRun{false}, gTraceRx{false}, gPowered{true}, gWakeAsked{false},
    gSleepAsked{false};
std::atomic<bool (*)(bool)> gPowerSwitch{nullptr};
std::atomic<void (*)(void*, unsigned long)> gRandomSource{nullptr};

// --- Clocks ---

namespace {

// Constant-initialised, so it is ready when gRTC, a global defined earlier, reads the clock in its
// constructor.
std::atomic<int64_t> gClockSkip{0};

int64_t WallSeconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

// Does not jump when the wall clock is set, which retry times and the fallback clock depend on.
// The skip is added for every reader alike.
int64_t HostMeshSteadyMillis() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count() + gClockSkip.load();
}

void HostMeshSkipClock(int64_t milliseconds) {
  gClockSkip.fetch_add(milliseconds);
}

// Without a wall clock function the system's is used. The base starts at kDefaultBase, so the
// clock gives a running time even before anyone sets it.
HostRTC::HostRTC(int64_t (*wallClock)())
    : wallClock_(wallClock != nullptr ? wallClock : WallSeconds),
      baseSeconds_(kDefaultBase),
      baseMillis_(HostMeshSteadyMillis()) {}

// A wall clock that has reached kTrustedWallClock wins. Otherwise the time is the base plus the
// whole seconds since it was set: a base stored at 5000 ms and read at 12500 ms has advanced by 7.
uint32_t HostRTC::getCurrentTime() {
  int64_t wall = wallClock_();
  if (wall >= kTrustedWallClock) return static_cast<uint32_t>(wall);
  int64_t elapsed = (HostMeshSteadyMillis() - baseMillis_.load()) / 1000;
  return static_cast<uint32_t>(baseSeconds_.load() + elapsed);
}

// Sets the fallback only; while the wall clock is trusted, getCurrentTime does not show the
// change.
void HostRTC::setCurrentTime(uint32_t seconds) {
  baseSeconds_.store(seconds);
  baseMillis_.store(HostMeshSteadyMillis());
}

unsigned long HostMillis::getMillis() {
  return static_cast<unsigned long>(HostMeshSteadyMillis());
}

void HostRNG::random(uint8_t* dest, size_t length) {
  HostMeshRandom(dest, length);
}

// Null goes back to std::random_device.
void HostMeshSetRandomSource(void (*source)(void* buffer, unsigned long length)) {
  gRandomSource.store(source);
}

// The pointer is loaded once, so a concurrent HostMeshSetRandomSource cannot change it between the
// check and the call. The source is called without a lock on whichever thread asks, so it must
// cope with that and fill the whole buffer.
extern "C" void HostMeshRandom(uint8_t* buffer, size_t length) {
  if (auto source = gRandomSource.load()) {
    source(buffer, static_cast<unsigned long>(length));
    return;
  }
  // Made on first use and kept; calls are serialised, since the device may keep state of its own.
  static std::random_device device;
  static std::mutex deviceLock;
  std::lock_guard<std::mutex> hold(deviceLock);
  for (size_t i = 0; i < length; ++i)
    buffer[i] = static_cast<uint8_t>(device());
}

// --- Seen table ---

bool SimpleMeshTables::wasSeen(const mesh::Packet* packet) {
  // Looks up without recording; a new packet enters the table through markSeen. A hit also counts
  // as a duplicate, direct if bit 0x02 of the route type is set and flood otherwise.
  uint8_t hash[mesh::kPacketHashSize];
  packet->calculatePacketHash(hash);
  for (auto& entry : hashes_) {
    if (std::memcmp(entry, hash, sizeof hash) == 0) {
      if (packet->getRouteType() & 0x02)
        ++directDups;
      else
        ++floodDups;
      return true;
    }
  }
  return false;
}

// The table is a ring, so the oldest position is overwritten and a packet is forgotten after
// kHashCount later marks.
void SimpleMeshTables::markSeen(const mesh::Packet* packet) {
  packet->calculatePacketHash(hashes_[nextIndex_]);
  nextIndex_ = (nextIndex_ + 1) % kHashCount;
}

// Forgets a packet so that it counts as new again. The zeroed entry stays in place until
// nextIndex_ comes round to it; the ring is not compacted.
void SimpleMeshTables::clear(const mesh::Packet* packet) {
  uint8_t hash[mesh::kPacketHashSize];
  packet->calculatePacketHash(hash);
  for (auto& entry : hashes_) {
    if (std::memcmp(entry, hash, sizeof hash) == 0) {
      std::memset(entry, 0, sizeof entry);
      return;
    }
  }
}

// --- Text helpers ---

size_t CutLength(const char* text, size_t limit, size_t available) {
  // Gives the length to keep, at most `limit` bytes, without splitting a UTF-8 character.
  // `available` bounds what may be read, for fields that may lack a NUL.
  if (text == nullptr) return 0;
  // One byte past the limit is enough to tell that the text is too long; the rest is not scanned.
  size_t length = strnlen(text, available < limit + 1 ? available : limit + 1);
  if (length <= limit) return length;
  // Steps back from the first byte that does not fit to one that begins a character, and cuts
  // before it. With a limit of 31 and a two-byte character at 30 and 31, byte 31 is a
  // continuation, byte 30 is not, so 30 bytes are kept.
  for (size_t i = limit + 1; i-- > 0;)
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) return i;
  return 0;
}

// `dest` needs limit + 1 bytes. Null text gives an empty string, and memmove allows the two to
// overlap.
void CopyCut(char* dest, const char* text, size_t limit, size_t available) {
  size_t length = CutLength(text, limit, available);
  if (length > 0) std::memmove(dest, text, length);
  dest[length] = 0;
}

// `dest` needs 2 * length + 1 characters, the last for the NUL.
void HexOf(char* dest, const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < length; ++i) {
    dest[2 * i] = kDigits[bytes[i] >> 4];
    dest[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  dest[2 * length] = 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Wants exactly 2 * length digits. All are checked before the first byte is written, so `out` is
// untouched on failure, and a short text stops the check at its NUL, which is no digit.
bool DecodeHexKey(const char* text, uint8_t* out, size_t length) {
  if (text == nullptr) return false;
  for (size_t i = 0; i < 2 * length; ++i)
    if (HexValue(text[i]) < 0) return false;
  if (text[2 * length] != 0) return false;
  for (size_t i = 0; i < length; ++i)
    out[i] = static_cast<uint8_t>(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
  return true;
}

// --- Messages ---

void RecordMessage(const char* key, const char* name, const char* channel, const char* text,
                   uint32_t sentAt) {
  std::lock_guard<std::mutex> hold(gLock);
  // A full ring gives up its oldest message. With head 0 and N slots, the head becomes 1 and the
  // count N - 1, so the new message lands at (1 + N - 1) % N = 0, the slot just freed.
  if (gMessageCount == kMessageRing) {
    gMessageHead = (gMessageHead + 1) % kMessageRing;
    gMessageCount = kMessageRing - 1;
  }
  HostMeshMessage& message = gMessages[(gMessageHead + gMessageCount) % kMessageRing];
  message = HostMeshMessage{};
  CopyCut(message.key, key, 64);
  CopyCut(message.name, name, 31);
  CopyCut(message.channel, channel, 31);
  CopyCut(message.text, text, 191);
  message.sentAt = sentAt;
  // Before the node exists the receive time is 0, meaning not stamped.
  message.receivedAt = gNode != nullptr ? gRTC.getCurrentTime() : 0;
  ++gMessageCount;
  // Counts messages recorded, including those the ring later drops unread.
  ++gStatus.received;
}

// --- The node ---

namespace {

// Indexed by payload type in logRx, so the order is that of the type numbers.
const char* const kPayloadTypeNames[16] = {
    "req",  "response", "text",      "ack",     "advert", "channelText", "channelData", "anonReq",
    "path", "trace",    "multipart", "control", "type12", "type13",      "type14",      "raw"};

// Walks the frame as header, optional transport codes, path length byte, path and payload,
// checking that each part fits. It serves the drop counters in logRxRaw and does not itself
// discard anything. `pathLengthByte` stays 0 if the frame fails before that byte is reached.
bool IsMalformedFrame(const uint8_t* raw, int length, int* pathLengthByte) {
  *pathLengthByte = 0;
  if (length < 2 || raw[0] > 63) return true;
  uint8_t route = raw[0] & mesh::kRouteMask;
  // The two transport routes carry 4 more bytes after the header, so the path length byte sits at
  // 5 instead of 1.
  int at = (route == mesh::kRouteTransportFlood || route == mesh::kRouteTransportDirect) ? 5 : 1;
  if (at >= length) return true;
  uint8_t pathLength = raw[at];
  *pathLengthByte = pathLength;
  if ((pathLength & 0xC0) == 0xC0) return true;
  // The top two bits hold the hash size less one, the rest the number of hops. 0x43 means 2-byte
  // hashes and 3 hops, so 6 path bytes; top bits of 11 were refused above.
  int pathBytes = (pathLength & mesh::kPathHopCountMask) * ((pathLength >> 6) + 1);
  if (pathBytes > mesh::kMaxPathSize) return true;
  if (at + 1 + pathBytes > length) return true;
  return length - (at + 1 + pathBytes) > mesh::kMaxPayloadSize;
}

}  // namespace

// Call after any change to the contact table, on the mesh thread and without gLock, which Mirror
// takes. The mirror is refreshed every time, but gContactsChanged is set only if the signature
// differs, so a mere change of the last-heard time does not mark the contacts as changed.
void HostMeshNode::NoteContactChange() {
  Mirror();
  uint32_t signature = Signature();
  if (signature != gContactsSignature) {
    gContactsSignature = signature;
    gContactsChanged = true;
    gContactsChangedAt = HostMeshSteadyMillis();
  }
}

// A 32-bit FNV-1a hash over key, name, type and kept flag of the contacts in table order. Times,
// routes and positions are left out on purpose of the change check; a field added here will also
// mark the contacts as changed.
uint32_t HostMeshNode::Signature() {
  uint32_t hash = 0x811C9DC5u;
  auto mix = [&hash](const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      hash ^= bytes[i];
      hash *= 16777619u;
    }
  };
  ContactsIterator iterator = startContactsIterator();
  ContactInfo contact;
  while (iterator.hasNext(this, contact)) {
    if (contact.type == 0) continue;
    mix(contact.id.pub_key, mesh::kPublicKeySize);
    // Stops at the NUL, so leftover bytes behind a shorter name do not alter the hash.
    mix(reinterpret_cast<const uint8_t*>(contact.name), strnlen(contact.name, sizeof contact.name));
    mix(&contact.type, 1);
    uint8_t kept = contact.flags & kContactKept;
    mix(&kept, 1);
  }
  return hash;
}

void HostMeshNode::Mirror() {
  std::lock_guard<std::mutex> hold(gLock);
  long count = 0;
  ContactsIterator iterator = startContactsIterator();
  ContactInfo contact;
  while (count < kMirrorSize && iterator.hasNext(this, contact)) {
    // Type 0 entries are not shown to the host; Signature and WriteContactsBlob skip them too, and
    // the three should agree.
    if (contact.type == 0) continue;
    HostMeshContact record{};
    HexOf(record.key, contact.id.pub_key, mesh::kPublicKeySize);
    CopyCut(record.name, contact.name, 31, sizeof contact.name);
    record.kind = contact.type;
    // The host sees -1 for a contact without a known route, so 0 hops can mean a direct neighbour.
    record.hops = contact.out_path_len == kNoRoute ? -1 : contact.out_path_len;
    record.heard = contact.last_modified;
    record.saved = contact.flags & kContactKept;
    // Stable insertion, newest heard first: a record moves up only past strictly older ones.
    long at = count;
    // With times 50 and 30 in place and a new 40, the 30 moves down one and the 40 goes to
    // position 1.
    while (at > 0 && gContacts[at - 1].heard < record.heard) {
      gContacts[at] = gContacts[at - 1];
      --at;
    }
    gContacts[at] = record;
    ++count;
  }
  gContactCount = count;
  gStatus.contacts = static_cast<uint64_t>(count);
}

namespace {

// Name and advert_timestamp stay zero, which SetSaved reads as a contact whose name may still be
// given by the host.
ContactInfo NewChatContact(const uint8_t* key) {
  ContactInfo contact{};
  contact.id = mesh::Identity(key);
  contact.type = mesh::kAdvertTypeChat;
  contact.out_path_len = kNoRoute;
  contact.last_modified = gRTC.getCurrentTime();
  return contact;
}

// Uses the first 4 key bytes as 8 hex digits: a key beginning 3A 07 FF 10 is named "3A07FF10".
void NameByKey(ContactInfo& contact) {
  char hex[2 * mesh::kPublicKeySize + 1];
  HexOf(hex, contact.id.pub_key, mesh::kPublicKeySize);
  std::memcpy(contact.name, hex, 8);
  contact.name[8] = 0;
}

}  // namespace

void HostMeshNode::SetSaved(const uint8_t key[32], const char* name, bool saved) {
  ContactInfo* contact = lookupContactByPubKey(key, mesh::kPublicKeySize);
  if (contact == nullptr) {
    // Removing the mark from an unknown contact needs no work; saving one creates it. The second
    // lookup fetches the table's own record, since the edits below must reach that and not the
    // temporary.
    if (!saved) return;
    if (!addContact(NewChatContact(key))) return;
    contact = lookupContactByPubKey(key, mesh::kPublicKeySize);
    if (contact == nullptr) return;
  }
  // The host's name is taken if the contact has none or has no advert time stamp; otherwise the
  // name it already has stands. A contact still nameless is then named by its key.
  if (name != nullptr && name[0] != 0 && (contact->name[0] == 0 || contact->advert_timestamp == 0))
    StrHelper::strncpy(contact->name, name, sizeof contact->name);
  if (contact->name[0] == 0) NameByKey(*contact);
  // Changes the kept bit alone, leaving the other flags. The bit is part of the signature, so the
  // call below marks a changed contact list.
  contact->flags =
      static_cast<uint8_t>(saved ? contact->flags | kContactKept : contact->flags & ~kContactKept);
  NoteContactChange();
}

void HostMeshNode::LoadContacts() {
  // Static to keep these large buffers off the stack, so this must not run on two threads at once.
  static uint8_t blob[kContactsBlobSize];
  static ContactInfo contacts[kKeptContacts];
  size_t size = sizeof blob;
  // `size` goes in as the capacity; the value left in it is the length ReadContactsBlob checks
  // against. A result of 0 means there is nothing to load.
  if (gPlatform->loadBlob(gPlatform->context, "contacts", blob, &size) == 0) return;
  int count = ReadContactsBlob(blob, size, contacts);
  for (int i = 0; i < count; ++i)
    addContact(contacts[i]);
}

// `blob` must hold kContactsBlobSize bytes. Returns the bytes used, e.g. 8 + 88 * 3 = 272 for
// three contacts; with none, the 8-byte header is still written with a count of 0.
size_t HostMeshNode::WriteContactsBlob(uint8_t* blob) {
  uint8_t records[kKeptContacts][kKeptContactSize];
  uint32_t count = 0;
  ContactsIterator iterator = startContactsIterator();
  ContactInfo contact;
  while (count < kKeptContacts && iterator.hasNext(this, contact)) {
    if (contact.type == 0) continue;
    // Zeroed so that the two unused bytes at 66 are stored as zeros.
    uint8_t record[kKeptContactSize] = {};
    std::memcpy(record, contact.id.pub_key, mesh::kPublicKeySize);
    std::memcpy(record + 32, contact.name, 32);
    record[64] = contact.type;
    record[65] = contact.flags;
    mesh::WriteLittle32(record + 68, contact.advert_timestamp);
    mesh::WriteLittle32(record + 72, contact.last_modified);
    mesh::WriteLittle32(record + 76, static_cast<uint32_t>(contact.latitude_e6));
    mesh::WriteLittle32(record + 80, static_cast<uint32_t>(contact.longitude_e6));
    mesh::WriteLittle32(record + 84, contact.room_sync_time);
    // Stable insertion: kept contacts first, then newest modified first.
    auto before = [](const uint8_t* a, const uint8_t* b) {
      bool keptA = a[65] & kContactKept, keptB = b[65] & kContactKept;
      if (keptA != keptB) return keptA;
      return mesh::ReadLittle32(a + 72) > mesh::ReadLittle32(b + 72);
    };
    // The records are sorted as they are gathered; one that ties with its neighbour stays behind
    // it, so equal contacts keep their table order.
    uint32_t at = count;
    while (at > 0 && before(record, records[at - 1])) {
      std::memcpy(records[at], records[at - 1], kKeptContactSize);
      --at;
    }
    std::memcpy(records[at], record, kKeptContactSize);
    ++count;
  }
  mesh::WriteLittle32(blob, kContactsMagic);
  mesh::WriteLittle32(blob + 4, count);
  std::memcpy(blob + 8, records, kKeptContactSize * count);
  return 8 + kKeptContactSize * count;
}

// Copies the table under gLock and then hands it to the mesh without the lock. Slots past the
// count get empty details, which wipes a channel that was left and the old last slot after the
// others moved down.
void HostMeshNode::ApplyChannels() {
  HostMeshChannelEntry entries[kChannelSlots];
  long count;
  {
    std::lock_guard<std::mutex> hold(gLock);
    count = gChannelCount;
    std::memcpy(entries, gChannels, sizeof entries);
  }
  for (int slot = 0; slot < kChannelSlots; ++slot) {
    ChannelDetails details{};
    if (slot < count) {
      uint32_t keyLength = entries[slot].keyLength <= 32 ? entries[slot].keyLength : 32;
      std::memcpy(details.channel.secret, entries[slot].key, keyLength);
      CopyCut(details.name, entries[slot].name, 31, sizeof entries[slot].name);
    }
    setChannel(slot, details);
  }
}

// Unused slots have empty names and are skipped, so an empty name finds nothing. Returns -1 if no
// channel matches.
int HostMeshNode::ChannelIndex(const char* name) {
  for (int slot = 0; slot < kMaxChannels; ++slot) {
    ChannelDetails details;
    if (getChannel(slot, details) && details.name[0] != 0 && std::strcmp(details.name, name) == 0)
      return slot;
  }
  return -1;
}

// Carries out the due sends. Channel texts are sent once and settle at once, as no acknowledgement
// comes. Direct texts get up to three tries, each waiting for its timeout; processAck settles them
// in between.
void HostMeshNode::CheckSends() {
  int64_t now = HostMeshSteadyMillis();
  for (int i = 0; i < kSendSlots; ++i) {
    HostMeshSend send;
    {
      std::lock_guard<std::mutex> hold(gLock);
      const HostMeshSend& slot = gSends[i];
      if (slot.id == 0 || slot.state != kSendBusy || (slot.attempts >= 1 && now < slot.retryAt)) continue;
      // Worked on as a copy, because sending must happen without gLock: NoteContactChange and this
      // function take it again below.
      send = slot;
    }
    // Failure is the default. It stands when a channel is gone, a contact cannot be added or
    // sending fails, and also when a direct text comes up with 3 attempts behind it, which enters
    // neither branch.
    uint32_t state = kSendFailed;
    uint32_t expectedAck = 0, timeout = 0;
    if (send.isChannel) {
      int slot = ChannelIndex(send.channel);
      ChannelDetails details;
      if (slot >= 0 && getChannel(slot, details) &&
          sendGroupMessage(send.timestamp, details.channel, gSettings.name, send.text,
                           static_cast<int>(std::strlen(send.text)))) {
        std::lock_guard<std::mutex> hold(gLock);
        ++gStatus.sent;
        state = kSendSent;
      }
    } else if (send.attempts <= 2) {
      ContactInfo* contact = lookupContactByPubKey(send.key, mesh::kPublicKeySize);
      // A text to an unknown key creates the contact first, named by its key until a better name
      // is known.
      if (contact == nullptr) {
        ContactInfo fresh = NewChatContact(send.key);
        NameByKey(fresh);
        if (addContact(fresh)) {
          NoteContactChange();
          contact = lookupContactByPubKey(send.key, mesh::kPublicKeySize);
        }
      }
      if (contact != nullptr) {
        // The third try floods, whatever route was learnt.
        if (send.attempts == 2 && contact->out_path_len != kNoRoute) resetPathTo(*contact);
        if (sendMessage(*contact, send.timestamp, static_cast<uint8_t>(send.attempts), send.text, expectedAck,
                        timeout) != kMsgSendFailed) {
          // Counted on the first try alone, so retries do not inflate the number of texts sent.
          // They also reuse the same time stamp and differ in the attempt number.
          if (send.attempts == 0) {
            std::lock_guard<std::mutex> hold(gLock);
            ++gStatus.sent;
          }
          state = kSendBusy;
        }
      }
    }
    std::lock_guard<std::mutex> hold(gLock);
    HostMeshSend& slot = gSends[i];
    // The lock was released during the send, so the slot is written only if it still holds this
    // send and is still waiting.
    if (slot.id != send.id || slot.state != kSendBusy) continue;
    slot.state = state;
    if (state == kSendBusy) {
      ++slot.attempts;
      slot.expectedAck = expectedAck;
      // The clock is read again, so the wait starts after this send and not at the start of the
      // pass.
      slot.retryAt = HostMeshSteadyMillis() + timeout;
    }
  }
}

// Settles the waiting direct text whose latest try expects this code and returns its contact, or
// null if none does. Once delivered, a text no longer matches, so a repeated acknowledgement finds
// nothing.
ContactInfo* HostMeshNode::processAck(const uint8_t* data) {
  uint32_t code = mesh::ReadLittle32(data);
  std::lock_guard<std::mutex> hold(gLock);
  for (HostMeshSend& send : gSends) {
    if (send.id != 0 && send.state == kSendBusy && !send.isChannel && send.attempts >= 1 &&
        send.expectedAck == code) {
      send.state = kSendDelivered;
      return lookupContactByPubKey(send.key, mesh::kPublicKeySize);
    }
  }
  return nullptr;
}

void HostMeshNode::onDiscoveredContact(ContactInfo&, bool, uint8_t, const uint8_t*) {
  NoteContactChange();
}

// The route is not part of the signature, so refreshing the mirror, which shows the hops, is
// enough.
void HostMeshNode::onContactPathUpdated(const ContactInfo&) {
  Mirror();
}

// An empty channel with a sender key marks a direct text to the host; onChannelMessageRecv does
// the reverse and leaves the key empty.
void HostMeshNode::onMessageRecv(const ContactInfo& from, mesh::Packet*, uint32_t timestamp,
                                 const char* text) {
  char key[2 * mesh::kPublicKeySize + 1];
  HexOf(key, from.id.pub_key, mesh::kPublicKeySize);
  char name[sizeof from.name + 1];
  CopyCut(name, from.name, 31, sizeof from.name);
  RecordMessage(key, name, "", text, timestamp);
}

void HostMeshNode::onSignedMessageRecv(const ContactInfo& from, mesh::Packet* packet, uint32_t timestamp,
                                       const uint8_t*, const char* text) {
  onMessageRecv(from, packet, timestamp, text);
}

// In milliseconds: an airtime of 500 gives 12000 + 12 * 500 = 18000. CheckSends waits as long as
// the timeout sendMessage reports before it tries again.
uint32_t HostMeshNode::calcFloodTimeoutMillisFor(uint32_t airtime) const {
  return 12000 + 12 * airtime;
}

// Grows with the path: an airtime of 500 over a path length of 3 gives 6000 + 2 * 500 * 5 = 11000
// ms.
uint32_t HostMeshNode::calcDirectTimeoutMillisFor(uint32_t airtime, uint8_t pathLength) const {
  return 6000 + 2 * airtime * (pathLength + 2u);
}

void HostMeshNode::onChannelMessageRecv(const mesh::GroupChannel& channel, mesh::Packet*, uint32_t timestamp,
                                        const char* text) {
  char sender[32] = "";
  const char* body = text;
  // Channel texts carry the sender's name in front: "Ann: hello" gives "Ann" and "hello". The name
  // is merely what the text claims. If more than 31 bytes precede the first ": ", the whole text
  // is kept as the body and the sender stays empty.
  if (const char* colon = std::strstr(text, ": ")) {
    size_t length = static_cast<size_t>(colon - text);
    if (length <= 31) {
      std::memcpy(sender, text, length);
      sender[length] = 0;
      body = colon + 2;
    }
  }
  // Stays "?" when the channel is no longer in the table.
  char channelName[32] = "?";
  ChannelDetails details;
  int slot = findChannelIdx(channel);
  if (slot >= 0 && getChannel(slot, details)) CopyCut(channelName, details.name, 31, sizeof details.name);
  RecordMessage("", sender, channelName, body, timestamp);
}

// The contact plays no part; both overloads flood alike, with the path hash size from the node's
// settings.
void HostMeshNode::sendFloodScoped(const ContactInfo&, mesh::Packet* packet, uint32_t delay) {
  sendFlood(packet, delay, static_cast<uint8_t>(gSettings.radio.pathHashSize));
}

void HostMeshNode::sendFloodScoped(const mesh::GroupChannel&, mesh::Packet* packet, uint32_t delay) {
  sendFlood(packet, delay, static_cast<uint8_t>(gSettings.radio.pathHashSize));
}

// Must run before logRx for the same frame, which takes the raw bytes, signal strength and
// frequency error left here. The platform hooks are called before gLock is taken.
void HostMeshNode::logRxRaw(float snr, float rssi, const uint8_t* raw, int length) {
  int pathLengthByte = 0;
  bool dropped = IsMalformedFrame(raw, length, &pathLengthByte);
  long frequencyError =
      gPlatform->frequencyError != nullptr ? gPlatform->frequencyError(gPlatform->context) : 0;
  if (length >= 1 && length <= 256) {
    std::memcpy(gLastRaw, raw, static_cast<size_t>(length));
    gLastRawLength = length;
  }
  // -1 stands for no reread, and nothing is counted. 0 counts as a matching reread, and a positive
  // result also records where the bytes differ.
  int rereadResult = -1, offset = -1;
  if (length >= 1 && gPlatform->rereadCheck != nullptr)
    rereadResult = gPlatform->rereadCheck(gPlatform->context, raw, length, &offset);
  std::lock_guard<std::mutex> hold(gLock);
  if (rereadResult >= 0) {
    ++gStatus.rereads;
    if (rereadResult > 0) {
      ++gStatus.rereadDiffers;
      gStatus.lastRereadOffset = offset;
    }
  }
  gStatus.lastRssi = rssi;
  gStatus.lastSnr = snr;
  gStatus.lastFreqError = frequencyError;
  ++gStatus.rawPackets;
  if (dropped) {
    ++gStatus.rawDropped;
    // Packs the header and the path length byte into one number: 0x15 and 0xC1 give 21 * 256 + 193
    // = 5569. An empty frame gives 0, as it has no byte to read.
    gStatus.lastDroppedHeader = length < 1 ? 0 : raw[0] * 256 + pathLengthByte;
  }
}

void HostMeshNode::logRx(mesh::Packet* packet, int, float) {
  uint8_t type = packet->getPayloadType();
  bool group = type == mesh::kPayloadChannelText || type == mesh::kPayloadChannelData;
  bool known = false, decrypted = false;
  // Byte 0 is the channel hash, and the authentication code and cipher text follow from byte 1.
  // The trial decryption only feeds the counters; the plain text is dropped.
  if (group && packet->payload_len >= 4) {
    mesh::GroupChannel found[mesh::kMaxChannelMatches];
    int matches = searchChannelsByHash(packet->payload, found, mesh::kMaxChannelMatches);
    known = matches > 0;
    uint8_t plain[mesh::kMaxDecryptedData];
    // One hash byte can fit several channels, so the keys are tried until one verifies.
    for (int i = 0; i < matches && !decrypted; ++i)
      decrypted = mesh::Utils::MACThenDecrypt(found[i].secret, plain, packet->payload + 1,
                                              packet->payload_len - 1) > 0;
  }
  if (gTraceRx.load()) {
    char path[193] = "";
    size_t used = 0;
    int size = packet->getPathHashSize();
    for (int hop = 0; hop < packet->getPathHashCount(); ++hop) {
      // A hop takes two digits per byte plus a comma after the first: with 2-byte hashes 4
      // characters, then 5 each. A long path is cut before a hop that would not leave room for the
      // NUL.
      size_t need = (hop > 0 ? 1 : 0) + 2 * static_cast<size_t>(size);
      if (used + need >= sizeof path) break;
      for (int b = 0; b < size; ++b)
        used +=
            static_cast<size_t>(std::snprintf(path + used, sizeof path - used, "%s%02X",
                                              hop > 0 && b == 0 ? "," : "", packet->path[hop * size + b]));
    }
    float rssi, snr;
    long frequencyError;
    {
      // Copied out so that the printing below does not hold up threads waiting for gLock.
      std::lock_guard<std::mutex> hold(gLock);
      rssi = gStatus.lastRssi;
      snr = gStatus.lastSnr;
      frequencyError = static_cast<long>(gStatus.lastFreqError);
    }
    std::printf("[mesh] rx %s %s path [%s] rssi %.0f snr %.1f ferr %ld\n", kPayloadTypeNames[type],
                packet->isRouteDirect() ? "direct" : "flood", path, static_cast<double>(rssi),
                static_cast<double>(snr), frequencyError);
    std::fflush(stdout);
  }
  std::lock_guard<std::mutex> hold(gLock);
  ++gStatus.heard[type];
  if (!group) return;
  if (decrypted) {
    ++gStatus.channelKnown;
    return;
  }
  // Also reached by a group packet too short to try, for which `known` is false. A frame with a
  // known hash that no key opened is counted as unknown and as mismatched.
  ++gStatus.channelUnknown;
  if (packet->payload_len >= 1) gStatus.lastUnknownHash = packet->payload[0];
  std::memcpy(gUnreadable, gLastRaw, static_cast<size_t>(gLastRawLength));
  gUnreadableLength = gLastRawLength;
  if (known) {
    ++gStatus.channelMismatched;
    std::memcpy(gMismatched, gLastRaw, static_cast<size_t>(gLastRawLength));
    gMismatchedLength = gLastRawLength;
  }
}
