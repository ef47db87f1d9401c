// The chat mesh: mesh::Mesh turned into a messenger. It keeps a fixed table of contacts learnt from
// adverts or added by the host, up to eight group channels and sixteen keep-alive connections; answers
// the mesh's peer and channel searches from them; sends and receives texts with acknowledgements,
// requests and responses, logins and group texts; learns routes from path packets; and declares the
// hooks through which a concrete node hears of messages, acknowledgements and discoveries. Single
// threaded, like the mesh beneath it; never throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mesh/lib/Adverts.h"
#include "mesh/lib/Mesh.h"

// The first kTempContactSlots entries are set apart, so 72 - 8 = 64 slots, numbers 8 to 71, are
// left for contacts of other types.
constexpr int kMaxContacts = 72;
constexpr int kTempContactSlots = 8;  // slots 0-7: contacts of type 0 only
constexpr int kMaxChannels = 8;
constexpr int kMaxConnections = 16;
constexpr int kMaxTextLength = 160;
constexpr int kMaxGroupDataLength = 165;
constexpr int kMaxRequestLength = 168;
constexpr int kMaxPasswordLength = 15;
constexpr uint8_t kNoRoute = 255;  // out_path_len of a contact whose messages are flooded

// Text types (flags bits 2-7 of a text's plaintext).
constexpr uint8_t kTextPlain = 0;
constexpr uint8_t kTextCommand = 1;
// In the flags byte this appears as 2 << 2 = 8, so shift the byte right by two before comparing it
// with these constants.
constexpr uint8_t kTextSigned = 2;

// Results of the send operations.
constexpr int kMsgSendFailed = 0;
constexpr int kMsgSentFlood = 1;
// Both successes are non-zero and failure is zero, so a caller can test a send result as a truth
// value and ask only afterwards how the packet went.
constexpr int kMsgSentDirect = 2;

constexpr uint8_t kRequestKeepAlive = 2;
// A bit mask, not a value: test it with & so that the other bits of the field don't disturb the
// answer.
constexpr uint8_t kContactKept = 0x01;  // ContactInfo::flags: never chosen for eviction

// The plain fields have no initialisers, so whoever builds one must fill them in. Note
// out_path_len above all: zero is not kNoRoute, so a zeroed record does not count as having no
// route.
struct ContactInfo {
  mesh::Identity id;
  char name[32];
  uint8_t type;
  uint8_t flags;
  uint8_t out_path_len;
  bool secret_cached;
  uint8_t out_path[mesh::kMaxPathSize];
  uint32_t advert_timestamp;
  uint32_t last_modified;
  // Degrees times a million, so 52.5 degrees is 52500000. The extreme of 180 degrees gives
  // 180000000, well inside 32 signed bits.
  int32_t latitude_e6, longitude_e6;
  uint32_t room_sync_time;
  uint8_t shared_secret[mesh::kSecretSize];
};

struct ChannelDetails {
  mesh::GroupChannel channel;
  char name[32];
};

struct ConnectionSlot {
  mesh::Identity peer;
  // A 32-bit count of milliseconds wraps after about 49.7 days; 64 bits let deadlines be compared
  // directly on a node that runs for years.
  uint64_t next_ping_at;
  uint32_t last_heard;
  // The longest interval startConnection can be given, 65535 seconds, is 65535000 ms and fits. An
  // interval of zero could not be told from a free slot.
  uint32_t keep_alive_ms;  // 0: the slot is free
  uint32_t expected_ack;
};

class BaseChatMesh;

// Holds only a position, not the mesh, so the same mesh must be passed on each call, and the
// iterator can't notice contacts being added or removed during a walk.
class ContactsIterator {
 public:
  bool hasNext(const BaseChatMesh* mesh, ContactInfo& dest);

 private:
  friend class BaseChatMesh;
  // Starting at slot 8 makes a walk skip the temporary contacts in slots 0-7.
  int next_idx = kTempContactSlots;
};

class ContactVisitor {
 public:
  virtual void visit(const ContactInfo& contact) = 0;

 protected:
  // Protected and not virtual: a visitor can't be deleted through this base, so it stays the
  // property of the code that made it and can simply live on the stack.
  ~ContactVisitor() = default;
};

// Base64 of RFC 4648 up to the first character outside the alphabet ("=" included) or `len`
// characters; answers the bytes written.
unsigned int decode_base64(const unsigned char* in, unsigned int len, unsigned char* out);

class BaseChatMesh : public mesh::Mesh {
 public:
  BaseChatMesh(mesh::Radio& radio, mesh::MillisecondClock& ms, mesh::RNG& rng, mesh::RTCClock& rtc,
               mesh::PacketManager& mgr, mesh::MeshTables& tables);

  void loop();

  // Adverts.
  mesh::Packet* createSelfAdvert(const char* name);
  mesh::Packet* createSelfAdvert(const char* name, double lat, double lon);

  // Contacts.
  bool addContact(const ContactInfo& contact);
  bool removeContact(ContactInfo& contact);
  // Fills the caller's own copy, so changes made to dest do not reach the table.
  bool getContactByIdx(uint32_t idx, ContactInfo& dest) const;
  int getNumContacts() const { return num_contacts; }
  ContactsIterator startContactsIterator() const { return ContactsIterator(); }
  // A short prefix may fit several contacts, yet only one can be returned. One byte has just 256
  // values, so in a full table some contacts almost surely share it.
  ContactInfo* lookupContactByPubKey(const uint8_t* key, int prefix_len);
  ContactInfo* searchContactsByPrefix(const char* name);
  void scanRecentContacts(int last_n, ContactVisitor* visitor);
  // Only the length is changed; the old bytes stay in out_path but no longer count. Pass the
  // table's own entry, since resetting a copy leaves the stored route in use.
  void resetPathTo(ContactInfo& contact) { contact.out_path_len = kNoRoute; }
  uint8_t exportContact(const ContactInfo& contact, uint8_t* dest);
  bool importContact(const uint8_t* data, uint8_t len);
  bool shareContactZeroHop(const ContactInfo& contact);
  void bootstrapRTCfromContacts();

  // Channels.
  ChannelDetails* addChannel(const char* name, const char* psk_base64);
  bool getChannel(int idx, ChannelDetails& dest) const;
  bool setChannel(int idx, const ChannelDetails& src);
  int findChannelIdx(const mesh::GroupChannel& channel) const;

  // Messages.
  mesh::Packet* composeMsgPacket(const ContactInfo& recipient, uint32_t timestamp, uint8_t attempt,
                                 const char* text, uint32_t& expected_ack);
  int sendMessage(const ContactInfo& recipient, uint32_t timestamp, uint8_t attempt, const char* text,
                  uint32_t& expected_ack, uint32_t& est_timeout);
  // Unlike sendMessage it hands back no expected_ack, so the caller has nothing to match an
  // acknowledgement against.
  int sendCommandData(const ContactInfo& recipient, uint32_t timestamp, uint8_t attempt, const char* text,
                      uint32_t& est_timeout);
  bool sendGroupMessage(uint32_t timestamp, mesh::GroupChannel& channel, const char* sender_name,
                        const char* text, int text_len);
  bool sendGroupData(mesh::GroupChannel& channel, uint8_t* path, uint8_t path_len, uint16_t data_type,
                     const uint8_t* data, int len);
  int sendLogin(const ContactInfo& recipient, const char* password, uint32_t& est_timeout);
  int sendAnonReq(const ContactInfo& recipient, const uint8_t* data, uint8_t len, uint32_t& tag,
                  uint32_t& est_timeout);
  int sendRequest(const ContactInfo& recipient, const uint8_t* req_data, uint8_t len, uint32_t& tag,
                  uint32_t& est_timeout);
  int sendRequest(const ContactInfo& recipient, uint8_t req_type, uint32_t& tag, uint32_t& est_timeout);
  void sendAckTo(const ContactInfo& dest, const uint8_t* ack, uint8_t len);

  // Keep-alive connections.
  bool startConnection(const ContactInfo& contact, uint16_t keep_alive_secs);
  void stopConnection(const uint8_t* pub_key);
  bool hasConnectionTo(const uint8_t* pub_key) const;
  void markConnectionActive(const ContactInfo& contact);
  ContactInfo* checkConnectionsAck(const uint8_t* data);
  void checkConnections();

  uint64_t getSendTimeoutAt() const { return send_timeout_at; }

 protected:
  // The mesh's hooks.
  int searchPeersByHash(const uint8_t* hash) override;
  // peer_idx counts matches of the latest searchPeersByHash, not contact slots. If that search
  // found slots 9 and 30, index 1 means slot 30. Another search overwrites the list, so indexes
  // must be used before then.
  void getPeerSharedSecret(uint8_t* dest, int peer_idx) override;
  void onPeerDataRecv(mesh::Packet* packet, uint8_t type, int sender_idx, const uint8_t* secret, uint8_t* data,
                      size_t len) override;
  bool onPeerPathRecv(mesh::Packet* packet, int sender_idx, const uint8_t* secret, uint8_t* path,
                      uint8_t path_len, uint8_t extra_type, uint8_t* extra, uint8_t extra_len) override;
  void onAdvertRecv(mesh::Packet* packet, const mesh::Identity& id, uint32_t timestamp, const uint8_t* app_data,
                    size_t app_data_len) override;
  // The array parameter is really a pointer, so max is the only bound on what may be written to
  // dest.
  int searchChannelsByHash(const uint8_t* hash, mesh::GroupChannel dest[], int max) override;
  void onGroupDataRecv(mesh::Packet* packet, uint8_t type, const mesh::GroupChannel& channel, uint8_t* data,
                       size_t len) override;
  void onAckRecv(mesh::Packet* packet, uint32_t ack_crc) override;

  // The chat mesh's own table, in slot order.
  virtual bool isAutoAddEnabled() const { return true; }
  virtual bool shouldAutoAddContactType(uint8_t type) const { return true; }
  virtual void onContactsFull() {}
  // By default a full table does not give up an old contact for a new one. Where a subclass allows
  // it, contacts flagged kContactKept are still spared.
  virtual bool shouldOverwriteWhenFull() const { return false; }
  virtual uint8_t getAutoAddMaxHops() const { return 0; }
  virtual void onContactOverwrite(const uint8_t* pub_key) {}
  virtual void onDiscoveredContact(ContactInfo& contact, bool is_new, uint8_t path_len, const uint8_t* path) = 0;
  virtual ContactInfo* processAck(const uint8_t* data) = 0;
  virtual void onContactPathUpdated(const ContactInfo& contact) = 0;
  // Not pure: an override replaces the base handling altogether, so call the base version where
  // that is still wanted.
  virtual bool onContactPathRecv(ContactInfo& contact, uint8_t* in_path, uint8_t in_path_len, uint8_t* out_path,
                                 uint8_t out_path_len, uint8_t extra_type, uint8_t* extra, uint8_t extra_len);
  virtual void onMessageRecv(const ContactInfo& contact, mesh::Packet* packet, uint32_t sender_timestamp,
                             const char* text) = 0;
  virtual void onCommandDataRecv(const ContactInfo& contact, mesh::Packet* packet, uint32_t sender_timestamp,
                                 const char* text) = 0;
  virtual void onSignedMessageRecv(const ContactInfo& contact, mesh::Packet* packet, uint32_t sender_timestamp,
                                   const uint8_t* prefix, const char* text) = 0;
  virtual uint32_t calcFloodTimeoutMillisFor(uint32_t pkt_airtime_millis) const = 0;
  virtual uint32_t calcDirectTimeoutMillisFor(uint32_t pkt_airtime_millis, uint8_t path_len) const = 0;
  // Takes no argument, so a subclass that needs to know which message timed out must remember it
  // from the send.
  virtual void onSendTimeout() = 0;
  virtual void onChannelMessageRecv(const mesh::GroupChannel& channel, mesh::Packet* packet, uint32_t timestamp,
                                    const char* text) = 0;
  virtual void onChannelDataRecv(const mesh::GroupChannel& channel, mesh::Packet* packet, uint16_t data_type,
                                 const uint8_t* data, size_t len) {}
  virtual uint8_t onContactRequest(const ContactInfo& contact, uint32_t sender_timestamp, const uint8_t* data,
                                   uint8_t len, uint8_t* reply) = 0;
  virtual void onContactResponse(const ContactInfo& contact, const uint8_t* data, uint8_t len) = 0;
  virtual void handleReturnPathRetry(const ContactInfo& contact, const uint8_t* path, uint8_t path_len);
  virtual void sendFloodScoped(const ContactInfo& recipient, mesh::Packet* packet, uint32_t delay_millis);
  // Overriding just one of the two overloads hides the other from calls made through the subclass,
  // unless a using declaration brings it back.
  virtual void sendFloodScoped(const mesh::GroupChannel& channel, mesh::Packet* packet, uint32_t delay_millis);
  virtual int getBlobByKey(const uint8_t* key, int key_len, uint8_t* dest) { return 0; }
  // With these two defaults nothing is stored and a lookup yields zero bytes; a subclass that
  // wants storage must override both, using the same keys.
  virtual bool putBlobByKey(const uint8_t* key, int key_len, const uint8_t* src, int len) { return false; }

  ContactInfo* allocateContactSlot(bool temporary);
  // Does no range check: idx must be 0 to 15. Free slots are returned too, so look at
  // keep_alive_ms before using the rest.
  const ConnectionSlot& connectionAt(int idx) const { return connections[idx]; }
  void populateContactFromAdvert(ContactInfo& contact, const mesh::Identity& id, const AdvertDataParser& parser,
                                 uint32_t timestamp);

 private:
  friend class ContactsIterator;

  int sendToContact(const ContactInfo& recipient, mesh::Packet* packet, uint32_t& est_timeout);
  void cacheSecret(ContactInfo& contact);
  // The contact is const here, so the secret goes only to the caller's buffer, which needs
  // mesh::kSecretSize bytes; cacheSecret takes a contact it can change.
  void secretWith(const ContactInfo& contact, uint8_t* secret);
  ContactInfo* contactOfMatch(int match);
  mesh::Packet* createSelfAdvertWith(const AdvertDataBuilder& builder);

  ContactInfo contacts[kMaxContacts];
  int num_contacts;
  // Being a member keeps 288 bytes (72 * 4) off the stack, but code using it must not be entered
  // again before it has finished.
  uint32_t sort_array[kMaxContacts];
  // Contact slots by match number, read through contactOfMatch. A search must stop at eight
  // matches, however many contacts share the hash.
  int matching_peer_indexes[8];
  int num_matches = 0;
  // One deadline for the whole mesh, not one per message, so setting it for a new send discards
  // the earlier one.
  uint64_t send_timeout_at;
  ChannelDetails channels[kMaxChannels];
  int num_channels;
  // Room for a single packet, so two imports can't wait here together.
  mesh::Packet* pending_import;
  // Shared working space: its contents last only until the next method that uses it, so don't keep
  // pointers into it across calls.
  uint8_t scratch[256];
  ConnectionSlot connections[kMaxConnections];
};
