// The node's four blobs across restarts of a child: defaults and a new identity when none are stored,
// the same identity and contacts after a restart, a version-1 settings blob upgraded, invalid radio
// values reset, channel blobs checked whole and entry by entry, and the contacts blob's order. Blobs are
// compared byte for byte with layouts written here; the stored identity is never lost, a failed save is
// made again, and stored names are terminated on loading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "MeshNodeHarness.h"
#include "mesh/node/HostMeshNode.h"

namespace mesh_node_persistence_test {

using namespace mesh_node_harness;
using Bytes = std::vector<uint8_t>;

// Stores the value lowest byte first whatever the host's byte order, so 0x01020304 becomes 04 03
// 02 01. The blob must already reach at least four bytes past `at`, as nothing here makes it grow.
void Put32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// The inverse of Put32. Each byte is widened to an unsigned 32-bit value before it is shifted,
// since a byte of 0x80 or more moved up by 24 would not fit a signed int.
uint32_t Get32(const Bytes& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Copies the float's bit pattern unchanged, so a blob comparison demands the exact value and not
// merely a close one.
void PutFloat(Bytes& bytes, size_t at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  Put32(bytes, at, bits);
}

// Writes no NUL. A shorter name is terminated by the zeros the blob was filled with, while one of
// 32 bytes fills its field and has no terminator. A longer one would run into the next field.
void PutName(Bytes& bytes, size_t at, const std::string& name) {
  std::memcpy(bytes.data() + at, name.data(), name.size());
}

// The 64-byte version-2 settings.
Bytes SettingsBlob(const std::string& name, int32_t txPower, float frequency, float bandwidth, uint32_t sf,
                   uint32_t cr, uint32_t hash) {
  // The version is at 0, the name in bytes 4 to 35, the power at 40 and the radio values from 44
  // on. Offset 36, which holds the preset index in version 1, is filled with ones here.
  Bytes blob(64, 0);
  Put32(blob, 0, 2);
  PutName(blob, 4, name);
  Put32(blob, 36, 0xFFFFFFFFu);
  Put32(blob, 40, static_cast<uint32_t>(txPower));
  PutFloat(blob, 44, frequency);
  PutFloat(blob, 48, bandwidth);
  Put32(blob, 52, sf);
  Put32(blob, 56, cr);
  Put32(blob, 60, hash);
  return blob;
}

// The older layout ends after the power, at 44 bytes. It stores no radio values, only an index
// from which the node must work them out.
Bytes Version1Blob(const std::string& name, uint32_t index, int32_t txPower) {
  Bytes blob(44, 0);
  Put32(blob, 0, 1);
  PutName(blob, 4, name);
  Put32(blob, 36, index);
  Put32(blob, 40, static_cast<uint32_t>(txPower));
  return blob;
}

struct SChannel {
  std::string name;
  Bytes key;  // 16 or 32 bytes
  // Kept apart from the size of `key` so that an entry can claim a length its key does not have,
  // as "Bent" does with 24.
  uint32_t keyLength;
};

// An entry takes 68 bytes: 32 for the name, 32 for the key and 4 for the key's length. A 16-byte
// key leaves the other half of its field zero. `count` goes into the header as given and need not
// equal the number of entries, which is how a wrong count is made.
Bytes ChannelsBlob(const std::vector<SChannel>& channels, uint32_t count) {
  Bytes blob(8 + 68 * channels.size(), 0);
  Put32(blob, 0, 0x4D434831);
  Put32(blob, 4, count);
  for (size_t i = 0; i < channels.size(); ++i) {
    size_t at = 8 + 68 * i;
    PutName(blob, at, channels[i].name);
    std::memcpy(blob.data() + at + 32, channels[i].key.data(), channels[i].key.size());
    Put32(blob, at + 64, channels[i].keyLength);
  }
  return blob;
}

struct SKept {
  mesh::LocalIdentity identity;
  std::string name;  // up to 32 bytes; 32 leaves no NUL
  uint8_t flags;
  uint32_t advertTimestamp;
  uint32_t lastModified;
};

// Builds the 88 bytes of one contact: the public key first, the name at 32, the flags at 65 and
// the two time stamps at 68 and 72. Bytes not written here stay zero, and the comparison with a
// saved blob covers them too.
Bytes KeptRecord(const SKept& contact) {
  Bytes record(88, 0);
  std::memcpy(record.data(), contact.identity.pub_key, 32);
  PutName(record, 32, contact.name);
  record[64] = 1;
  record[65] = contact.flags;
  Put32(record, 68, contact.advertTimestamp);
  Put32(record, 72, contact.lastModified);
  Put32(record, 76, static_cast<uint32_t>(-33865000));
  Put32(record, 80, 151209000);
  Put32(record, 84, 0);
  return record;
}

// An 8-byte header with the number of records, then the records in the order given. The order
// matters, as the saved blob is compared with this one byte for byte.
Bytes ContactsBlob(const std::vector<Bytes>& records) {
  Bytes blob(8, 0);
  Put32(blob, 0, 0x04D43432);
  Put32(blob, 4, static_cast<uint32_t>(records.size()));
  for (const Bytes& record : records)
    blob.insert(blob.end(), record.begin(), record.end());
  return blob;
}

std::vector<HostMeshContact> Contacts() {
  std::vector<HostMeshContact> contacts(64);
  long count = HostMeshGetContacts(contacts.data(), 64);
  // Cuts the list to the entries filled in. The count is held to 64, the room offered, so that
  // resizing never adds blank contacts.
  contacts.resize(static_cast<size_t>(count < 64 ? count : 64));
  return contacts;
}

std::vector<HostMeshChannel> Channels() {
  // Eight entries are enough for "Public" and the seven channels a stored blob may hold.
  std::vector<HostMeshChannel> channels(8);
  channels.resize(static_cast<size_t>(HostMeshGetChannels(channels.data(), 8)));
  return channels;
}

SNodeOptions OptionsFor(const BlobDirectory& directory, uint32_t seed = 7) {
  SNodeOptions options;
  options.directory = directory.path();
  options.seed = seed;
  return options;
}

// A first start with an empty directory. The node must make its identity and store it together
// with the settings, while channels and contacts, which nobody has changed, get no blob.
TEST(MeshNodePersistence, NoBlobsGiveDefaultsAndANewIdentitySavedWithTheSettings) {
  BlobDirectory directory;
  SNodeOptions options = OptionsFor(directory);
  options.defaultName = "Workbench node with a name longer than 31";
  EXPECT_TRUE(RunNodeChild(options, [] {
    HostMeshStatusInfo status = Status();
    EXPECT_EQ(status.state, kMeshOn);
    // The first 31 bytes of the default name; the name field has 32 and the last is for the NUL.
    EXPECT_STREQ(status.name, "Workbench node with a name long");
    EXPECT_STREQ(status.region, "Australia (Narrow)");
    EXPECT_FLOAT_EQ(status.radio.frequency, 916.575f);
    EXPECT_FLOAT_EQ(status.radio.bandwidth, 62.5f);
    EXPECT_EQ(status.radio.spreadingFactor, 7u);
    EXPECT_EQ(status.radio.codingRate, 7u);
    EXPECT_EQ(status.radio.txPower, 22);
    EXPECT_EQ(status.radio.pathHashSize, 1u);
    EXPECT_EQ(std::strlen(status.id), 64u);
    EXPECT_EQ(status.lastUnknownHash, -1);
    EXPECT_EQ(status.lastRereadOffset, -1);
    EXPECT_EQ(Record().radioStarts.load(), 1);
    EXPECT_GE(Record().randomBytes.load(), 32u);
    std::vector<HostMeshChannel> channels = Channels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_STREQ(channels[0].name, "Public");
    EXPECT_STREQ(channels[0].secret, "3F818AB23D18AC159E772F1F13FADFE2");
    EXPECT_EQ(Contacts().size(), 0u);
  }));
  EXPECT_EQ(directory.Read("settings"),
            SettingsBlob("Workbench node with a name long", 22, 916.575f, 62.5f, 7, 7, 1));
  Bytes identity = directory.Read("identity");
  ASSERT_EQ(identity.size(), 96u);
  mesh::LocalIdentity derived;
  // Given only the first 64 bytes, readFrom has to derive the public key. Comparing it with the
  // stored bytes 64 to 95 shows that the two halves of the blob belong together.
  derived.readFrom(identity.data(), 64);
  EXPECT_EQ(0, std::memcmp(derived.pub_key, identity.data() + 64, 32));
  EXPECT_FALSE(directory.Has("channels"));
  EXPECT_FALSE(directory.Has("contacts"));
  EXPECT_FALSE(directory.Has("identity.unreadable"));
}

// The first run saves a contact; the parent then checks the blob's bytes, and a second run on the
// same directory must find the same identity and contact.
TEST(MeshNodePersistence, ARestartKeepsTheIdentityAndTheKeptContacts) {
  BlobDirectory directory;
  mesh::LocalIdentity friendly = IdentityOf(501);
  static std::string friendKey;
  friendKey = KeyHexOf(friendly);
  EXPECT_TRUE(RunNodeChild(OptionsFor(directory), [&] {
    // The key belongs to no known contact, so the call has to create one. It appears in the list a
    // little later, which is why the test waits before reading it.
    ASSERT_TRUE(HostMeshSetSaved(friendKey.c_str(), "Friend", true));
    ASSERT_TRUE(WaitFor([] { return Contacts().size() == 1; }));
    EXPECT_STREQ(Contacts()[0].name, "Friend");
    EXPECT_EQ(Contacts()[0].saved, 1);
    EXPECT_EQ(Contacts()[0].hops, -1);
    EXPECT_EQ(Contacts()[0].kind, 1u);
    // Written once the change is 10 s old.
    HostMeshSkipClock(10001);
    EXPECT_TRUE(WaitFor([&] { return directory.Has("contacts"); }));
  }));
  Bytes identity = directory.Read("identity");
  Bytes contacts = directory.Read("contacts");
  ASSERT_EQ(contacts.size(), 8u + 88u);
  EXPECT_EQ(Get32(contacts, 0), 0x04D43432u);
  EXPECT_EQ(Get32(contacts, 4), 1u);
  EXPECT_EQ(0, std::memcmp(contacts.data() + 8, friendly.pub_key, 32));
  EXPECT_STREQ(reinterpret_cast<const char*>(contacts.data() + 8 + 32), "Friend");
  EXPECT_EQ(contacts[8 + 64], 1);
  // Byte 65 holds the flags, where 1 marks a contact as saved.
  EXPECT_EQ(contacts[8 + 65], 1);
  ASSERT_EQ(identity.size(), 96u);
  mesh::LocalIdentity stored;
  stored.readFrom(identity.data(), 96);
  std::string storedKey = KeyHexOf(stored);
  // The second run: the same key, the contact loaded, nothing saved at start.
  EXPECT_TRUE(RunNodeChild(OptionsFor(directory, 8), [&] {
    // This run has seed 8 where the first had 7, so an equal key cannot be put down to an equal
    // seed.
    EXPECT_EQ(Status().id, storedKey);
    std::vector<HostMeshContact> contacts = Contacts();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_STREQ(contacts[0].key, friendKey.c_str());
    EXPECT_STREQ(contacts[0].name, "Friend");
    EXPECT_EQ(contacts[0].saved, 1);
    // Loading must not count as a change, or each start would write the blobs again.
    EXPECT_EQ(Record().saves.load(), 0);
  }));
  EXPECT_EQ(directory.Read("identity"), identity);
}

// Each row gives a version-1 index and the radio values it must turn into. Indices 1, 2 and 3 have
// values of their own, while 0 and 7 both end at the defaults. The name and the power of 14 are
// carried over unchanged.
TEST(MeshNodePersistence, AVersion1BlobIsUpgradedAndSavedBeforeTheNodeStarts) {
  struct {
    uint32_t index;
    float frequency, bandwidth;
    uint32_t sf, cr;
  } cases[] = {{2, 869.525f, 250, 10, 5},
               {1, 915.8f, 250, 10, 5},
               {3, 910.525f, 250, 10, 5},
               {0, 916.575f, 62.5f, 7, 7},
               {7, 916.575f, 62.5f, 7, 7}};
  for (const auto& c : cases) {
    BlobDirectory directory;
    directory.Write("settings", Version1Blob("Old timer", c.index, 14));
    // The body waits for no save, so the upgraded blob has to be written without its help.
    EXPECT_TRUE(RunNodeChild(OptionsFor(directory), [] { EXPECT_STREQ(Status().name, "Old timer"); }));
    EXPECT_EQ(directory.Read("settings"),
              SettingsBlob("Old timer", 14, c.frequency, c.bandwidth, c.sf, c.cr, 1))
        << "index " << c.index;
  }
}

// One invalid value resets all the radio values together, but a power that is valid by itself
// stays. A bandwidth of 62.4 with power 10 gives the default radio at power 10; a power of 30
// gives the defaults with 22.
TEST(MeshNodePersistence, InvalidStoredRadioValuesAreResetAndNotSaved) {
  struct {
    float bandwidth;
    int32_t txPower;
    bool kept;
    int32_t powerAfter;
  } cases[] = {{62.49f, 10, true, 10}, {62.4f, 10, false, 10}, {62.5f, 30, false, 22}};
  for (const auto& c : cases) {
    BlobDirectory directory;
    // Without a stored identity the node would make and save one, and the count of saves checked
    // below could not stay at 0.
    ProvideIdentity(directory, IdentityOf(3));
    Bytes stored = SettingsBlob("Checked", c.txPower, 869.618f, c.bandwidth, 8, 8, 2);
    directory.Write("settings", stored);
    // Static so that the lambda can read it without a capture. It is assigned on a line of its own
    // because a static's initializer would run only in the first round of the loop.
    static HostMeshRadioSettings expected;
    expected = c.kept ? HostMeshRadioSettings{869.618f, c.bandwidth, 8, 8, c.powerAfter, 2}
                      : HostMeshRadioSettings{916.575f, 62.5f, 7, 7, c.powerAfter, 1};
    EXPECT_TRUE(RunNodeChild(OptionsFor(directory), [] {
      HostMeshRadioSettings radio;
      HostMeshGetRadio(&radio);
      EXPECT_FLOAT_EQ(radio.frequency, expected.frequency);
      EXPECT_FLOAT_EQ(radio.bandwidth, expected.bandwidth);
      EXPECT_EQ(radio.spreadingFactor, expected.spreadingFactor);
      EXPECT_EQ(radio.codingRate, expected.codingRate);
      EXPECT_EQ(radio.txPower, expected.txPower);
      EXPECT_EQ(radio.pathHashSize, expected.pathHashSize);
      EXPECT_EQ(Record().saves.load(), 0);
    }));
    // The reset values are used for the run only; the blob keeps what was stored, invalid or not.
    EXPECT_EQ(directory.Read("settings"), stored) << "bandwidth " << c.bandwidth << " power " << c.txPower;
  }
}

// Consecutive byte values from `first` on, so each key is easy to recognise: KeyOf(0, 16) is 00 01
// 02 up to 0F.
Bytes KeyOf(uint8_t first, size_t length) {
  Bytes key(length);
  for (size_t i = 0; i < length; ++i)
    key[i] = static_cast<uint8_t>(first + i);
  return key;
}

// Takes a copy and drops its last byte, leaving the header with a count the blob is one byte too
// short for.
Bytes Shortened(Bytes blob) {
  blob.pop_back();
  return blob;
}

// A fault in the whole, such as a count of 8 or a missing byte, discards every entry. A fault in
// one entry costs only that entry: "Bent" claims a key of 24 bytes and is skipped, while "Gamma"
// after it is still joined. "Public" is there in all cases and comes first.
TEST(MeshNodePersistence, AChannelsBlobIsCheckedWholeAndEntryByEntry) {
  std::vector<SChannel> three = {
      {"Alpha", KeyOf(1, 16), 16}, {"Bent", KeyOf(40, 16), 24}, {"Gamma", KeyOf(80, 32), 32}};
  struct {
    Bytes blob;
    std::vector<std::string> joined;
  } cases[] = {
      {ChannelsBlob(three, 3), {"Public", "Alpha", "Gamma"}},
      {ChannelsBlob(three, 8), {"Public"}},             // count above 7
      {Shortened(ChannelsBlob(three, 3)), {"Public"}},  // shorter than its count
      {ChannelsBlob({}, 0), {"Public"}},
      {ChannelsBlob({{"", KeyOf(1, 16), 16}, {"Delta", KeyOf(9, 16), 16}}, 2), {"Public", "Delta"}},
      // A name of 32 stray continuation bytes is empty once cut at a character.
      {ChannelsBlob({{std::string(32, '\x84'), KeyOf(1, 16), 16}, {"Delta", KeyOf(9, 16), 16}}, 2),
       {"Public", "Delta"}},
  };
  for (const auto& c : cases) {
    BlobDirectory directory;
    ProvideIdentity(directory, IdentityOf(4));
    directory.Write("channels", c.blob);
    static std::vector<std::string> expected;
    expected = c.joined;
    EXPECT_TRUE(RunNodeChild(OptionsFor(directory), [] {
      std::vector<HostMeshChannel> channels = Channels();
      // Has to stop the body on a mismatch, since the loop below indexes both lists by the same
      // number.
      ASSERT_EQ(channels.size(), expected.size());
      for (size_t i = 0; i < channels.size(); ++i)
        EXPECT_EQ(channels[i].name, expected[i]);
      // Only the first row expects three channels. The last of them, "Gamma", has a 32-byte key,
      // which reads back as 64 hex digits.
      if (expected.size() == 3) {
        EXPECT_EQ(std::strlen(channels[2].secret), 64u);
      }
    }));
  }
}

// The first run joins two channels and the second leaves them, each waiting for the blob's new
// size before it ends. "Public" is not written to the blob and cannot be left.
TEST(MeshNodePersistence, JoinsAndLeavesSaveTheChannelsBlob) {
  BlobDirectory directory;
  ProvideIdentity(directory, IdentityOf(5));
  EXPECT_TRUE(RunNodeChild(OptionsFor(directory), [&] {
    ASSERT_EQ(HostMeshJoinChannel("Hex", "000102030405060708090A0B0C0D0E0F"), kJoinDone);
    ASSERT_EQ(HostMeshJoinChannel("#news", nullptr), kJoinDone);
    // Both joins may share one save or take one each: wait until the blob holds both.
    ASSERT_TRUE(WaitFor([&] { return directory.Read("channels").size() == 8 + 2 * 68; }));
  }));
  Bytes blob = directory.Read("channels");
  uint8_t news[32];
  // A "#" channel joined without a secret takes its key from its name: the first 16 bytes of the
  // SHA-256 of all five characters, "#" included.
  mesh::Utils::sha256(news, 16, reinterpret_cast<const uint8_t*>("#news"), 5);
  Bytes expected = ChannelsBlob({{"Hex", KeyOf(0, 16), 16}, {"#news", Bytes(news, news + 16), 16}}, 2);
  EXPECT_EQ(blob, expected);
  // Leaving both leaves an 8-byte blob of count 0, which the next start ignores.
  EXPECT_TRUE(RunNodeChild(OptionsFor(directory), [&] {
    ASSERT_EQ(Channels().size(), 3u);
    EXPECT_FALSE(HostMeshLeaveChannel("Public"));
    EXPECT_FALSE(HostMeshLeaveChannel("Nothing"));
    EXPECT_TRUE(HostMeshLeaveChannel("Hex"));
    EXPECT_TRUE(HostMeshLeaveChannel("#news"));
    EXPECT_EQ(Channels().size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return directory.Read("channels").size() == 8; }));
  }));
  EXPECT_EQ(directory.Read("channels"), ChannelsBlob({}, 0));
}

// Two orders are tested here. The list handed to callers goes by time alone, while the saved blob
// puts the saved contacts before the others and sorts each group by time.
TEST(MeshNodePersistence, ContactsAreSavedKeptFirstThenNewestFirst) {
  BlobDirectory directory;
  ProvideIdentity(directory, IdentityOf(6));
  std::vector<SKept> stored = {
      {IdentityOf(601), "Old plain", 0, 1700000100, 1700000100},
      {IdentityOf(602), "Kept older", 1, 1700000050, 1700000050},
      {IdentityOf(603), "New plain", 0, 1700000900, 1700000900},
      {IdentityOf(604), "Kept newer", 1, 1700000500, 1700000500},
      {IdentityOf(605), "Same age", 0, 1700000100, 1700000100},
  };
  std::vector<Bytes> records;
  for (const SKept& contact : stored)
    records.push_back(KeptRecord(contact));
  directory.Write("contacts", ContactsBlob(records));
  static std::string unsaveKey;
  unsaveKey = KeyHexOf(stored[0].identity);
  EXPECT_TRUE(RunNodeChild(OptionsFor(directory), [] {
    std::vector<HostMeshContact> contacts = Contacts();
    ASSERT_EQ(contacts.size(), 5u);
    // The mirror: newest heard first, stable among equals.
    const char* mirrored[] = {"New plain", "Kept newer", "Old plain", "Same age", "Kept older"};
    for (size_t i = 0; i < 5; ++i)
      EXPECT_STREQ(contacts[i].name, mirrored[i]);
    // Loading does not by itself cause a save; a change does, 10 s later.
    HostMeshSkipClock(20000);
    // Time for the node's loop to run after the skip, so that a save wrongly due would be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Record().saves.load(), 0);
    // A null name leaves the contact's name alone: the record expected below still says "Old
    // plain".
    ASSERT_TRUE(HostMeshSetSaved(unsaveKey.c_str(), nullptr, true));
    // "Old plain" is third in the list, and being marked as saved does not move it there.
    ASSERT_TRUE(WaitFor([] { return Contacts().size() == 5 && Contacts()[2].saved == 1; }));
    HostMeshSkipClock(10001);
    ASSERT_TRUE(WaitFor([] { return Record().saves.load() >= 1; }));
  }));
  stored[0].flags = 1;
  // The saved contacts come first with times ending in 500, 100 and 050, then the plain ones with
  // 900 and 100. Only the flags of "Old plain" differ from what was loaded; marking it changed
  // neither of its time stamps.
  Bytes expected = ContactsBlob({KeptRecord(stored[3]), KeptRecord(stored[0]), KeptRecord(stored[1]),
                                 KeptRecord(stored[2]), KeptRecord(stored[4])});
  Bytes saved = directory.Read("contacts");
  EXPECT_EQ(saved, expected);
  // The first three records begin at 8, 96 and 184, all below 8 + 3 * 88 = 272, and must carry the
  // flag; the two after them must not.
  for (size_t at = 8; at + 88 <= saved.size(); at += 88)
    EXPECT_EQ(saved[at + 65], at < 8 + 3 * 88 ? 1 : 0)
        << reinterpret_cast<const char*>(saved.data() + at + 32);
}

// A blob of just the 64 private bytes is a valid identity. The node derives the public key from it
// and leaves the stored form as it is.
TEST(MeshNodeStoredIdentity, TheOlderFormWithoutThePublicKeyIsKept) {
  BlobDirectory directory;
  mesh::LocalIdentity identity = IdentityOf(11);
  Bytes older(identity.prv_key, identity.prv_key + 64);
  directory.Write("identity", older);
  std::string key = KeyHexOf(identity);
  EXPECT_TRUE(RunNodeChild(OptionsFor(directory), [&] { EXPECT_EQ(Status().id, key); }));
  EXPECT_EQ(directory.Read("identity"), older);
  EXPECT_FALSE(directory.Has("identity.unreadable"));
  // Default settings are not stored on their own account: with an identity present nothing needs a
  // save.
  EXPECT_FALSE(directory.Has("settings"));
}

// Four blobs that give no identity: a private key with another's public key, and lengths of 50, 97
// and 80 bytes where only 64 and 96 are accepted. The old bytes must turn up unchanged under
// another name, since a lost private key cannot be made again.
TEST(MeshNodeStoredIdentity, AnUnusableIdentityIsKeptAsideBeforeANewOneIsMade) {
  mesh::LocalIdentity identity = IdentityOf(12);
  mesh::LocalIdentity other = IdentityOf(13);
  Bytes mismatched(96);
  identity.writeTo(mismatched.data(), 96);
  // Puts the public key of `other` behind the private key of `identity`. The length is right, so
  // only comparing the two halves can reveal the fault.
  std::memcpy(mismatched.data() + 64, other.pub_key, 32);
  Bytes cases[] = {mismatched, Bytes(50, 0x5A), Bytes(97, 0x11),
                   Bytes(mismatched.begin(), mismatched.begin() + 80)};
  for (const Bytes& stored : cases) {
    BlobDirectory directory;
    directory.Write("identity", stored);
    std::string oldKeys[] = {KeyHexOf(identity), KeyHexOf(other)};
    EXPECT_TRUE(RunNodeChild(OptionsFor(directory), [&] {
      // Neither half of the mismatched blob may be used: not the key derived from its private
      // part, nor the public key stored beside it.
      EXPECT_NE(Status().id, oldKeys[0]);
      EXPECT_NE(Status().id, oldKeys[1]);
    }));
    EXPECT_EQ(directory.Read("identity.unreadable"), stored) << stored.size();
    Bytes made = directory.Read("identity");
    ASSERT_EQ(made.size(), 96u);
    EXPECT_NE(made, stored);
  }
}

// A load that fails must not be taken for a missing blob, or a new identity would replace a good
// one. The node has to end up with the stored key, the blob untouched and nothing put aside.
TEST(MeshNodeStoredIdentity, AReadThatFailsOnceLosesNothing) {
  BlobDirectory directory;
  mesh::LocalIdentity identity = IdentityOf(14);
  ProvideIdentity(directory, identity);
  Bytes stored = directory.Read("identity");
  SNodeOptions options = OptionsFor(directory);
  options.failLoads = 1;
  std::string key = KeyHexOf(identity);
  EXPECT_TRUE(RunNodeChild(options, [&] { EXPECT_EQ(Status().id, key); }));
  EXPECT_EQ(directory.Read("identity"), stored);
  EXPECT_FALSE(directory.Has("identity.unreadable"));
}

TEST(MeshNodeSaves, ASaveThatDidNotReachTheStoreIsMadeAgain) {
  BlobDirectory directory;
  SNodeOptions options = OptionsFor(directory);
  options.failSaves = true;  // a full disk from the start
  mesh::LocalIdentity contact = IdentityOf(15);
  std::string contactKey = KeyHexOf(contact);
  EXPECT_TRUE(RunNodeChild(options, [&] {
    EXPECT_FALSE(directory.Has("identity"));
    // The key the node is using while nothing is stored. The identity written later must be this
    // one, not another made for the retry.
    std::string id = Status().id;
    // Room again: the identity and the settings are stored on the next pass.
    Record().failSaves = false;
    ASSERT_TRUE(WaitFor([&] { return directory.Has("identity") && directory.Has("settings"); }));
    Bytes identity = directory.Read("identity");
    ASSERT_EQ(identity.size(), 96u);
    mesh::LocalIdentity stored;
    stored.readFrom(identity.data(), 96);
    EXPECT_EQ(KeyHexOf(stored), id);
    // A contact change while the disk is full is saved once there is room.
    Record().failSaves = true;
    ASSERT_TRUE(HostMeshSetSaved(contactKey.c_str(), "Kept", true));
    ASSERT_TRUE(WaitFor([] { return Contacts().size() == 1; }));
    // Failed attempts are counted too, so a count more than two higher means at least three
    // further tries. The clock is skipped only once, so the retries do not wait for another 10 s
    // each.
    int before = Record().saves.load();
    HostMeshSkipClock(10001);
    ASSERT_TRUE(WaitFor([&] { return Record().saves.load() > before + 2; }));  // tried and tried again
    EXPECT_FALSE(directory.Has("contacts"));
    Record().failSaves = false;
    ASSERT_TRUE(WaitFor([&] { return directory.Has("contacts"); }));
  }));
  Bytes contacts = directory.Read("contacts");
  ASSERT_EQ(contacts.size(), 8u + 88u);
  EXPECT_EQ(0, std::memcmp(contacts.data() + 8, contact.pub_key, 32));
}

// Both names fill their 32-byte fields completely. On loading, the last byte gives way to the NUL,
// which leaves 31 characters.
TEST(MeshNodeStoredNames, NamesWithoutTheirNulAreTerminatedOnLoading) {
  BlobDirectory directory;
  ProvideIdentity(directory, IdentityOf(16));
  // The byte after this name is 0xFF, from the ones at offset 36, so a read that went on past the
  // field would show up as a longer name.
  directory.Write("settings", SettingsBlob(std::string(32, 'N'), 20, 916.575f, 62.5f, 7, 7, 1));
  SKept unterminated{IdentityOf(602), std::string(32, 'C'), 1, 1700000000, 1700000000};
  directory.Write("contacts", ContactsBlob({KeptRecord(unterminated)}));
  EXPECT_TRUE(RunNodeChild(OptionsFor(directory), [&] {
    EXPECT_EQ(std::string(Status().name), std::string(31, 'N'));
    std::vector<HostMeshContact> contacts = Contacts();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(std::string(contacts[0].name), std::string(31, 'C'));
  }));
}

}  // namespace mesh_node_persistence_test
