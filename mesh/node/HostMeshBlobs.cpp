// The node's stored blobs, read with every length checked first. Multi-byte fields are little-endian.
#include "mesh/node/HostMeshBlobs.h"

#include <cstring>

namespace {

struct SVersion1Preset {
  float frequency;
  float bandwidth;
  uint32_t spreadingFactor;
  uint32_t codingRate;
};
// Rows 0 to 3 of the first settings version; row 0 (and any unknown index) upgrades to the defaults.
constexpr SVersion1Preset kVersion1Presets[] = {
    {916.575f, 62.5f, 7, 8}, {915.8f, 250, 10, 5}, {869.525f, 250, 10, 5}, {910.525f, 250, 10, 5}};

// The "settings" blob, 64 bytes, little-endian:
//
//   offset  size  field                 offset  size  field
//   0       4     version, 2            44      4     frequency, float MHz
//   4       32    name, NUL-ended       48      4     bandwidth, float kHz
//   36      4     reserved, -1          52      4     spreading factor
//   40      4     txPower, i32 dBm      56      4     coding rate
//                                       60      4     path hash size
//
// Version 1 is 44 bytes: the same up to offset 36, which holds an index into kVersion1Presets, and the
// transmit power at 40.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float FloatOf(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

void WriteSettingsBlob(uint8_t* blob, const HostMeshSettings& settings) {
  std::memset(blob, 0, kSettingsSize);
  mesh::WriteLittle32(blob, settings.version);
  std::memcpy(blob + 4, settings.name, 32);
  mesh::WriteLittle32(blob + 36, static_cast<uint32_t>(settings.reserved));
  mesh::WriteLittle32(blob + 40, static_cast<uint32_t>(settings.radio.txPower));
  mesh::WriteLittle32(blob + 44, FloatBits(settings.radio.frequency));
  mesh::WriteLittle32(blob + 48, FloatBits(settings.radio.bandwidth));
  mesh::WriteLittle32(blob + 52, settings.radio.spreadingFactor);
  mesh::WriteLittle32(blob + 56, settings.radio.codingRate);
  mesh::WriteLittle32(blob + 60, settings.radio.pathHashSize);
}

namespace {

void ReadSettingsFields(const uint8_t* blob, HostMeshSettings& settings) {
  settings.version = mesh::ReadLittle32(blob);
  // A stored name is terminated inside its field whatever the blob holds.
  CopyCut(settings.name, reinterpret_cast<const char*>(blob + 4), 31, 32);
  settings.reserved = static_cast<int32_t>(mesh::ReadLittle32(blob + 36));
  settings.radio.txPower = static_cast<int32_t>(mesh::ReadLittle32(blob + 40));
  settings.radio.frequency = FloatOf(mesh::ReadLittle32(blob + 44));
  settings.radio.bandwidth = FloatOf(mesh::ReadLittle32(blob + 48));
  settings.radio.spreadingFactor = mesh::ReadLittle32(blob + 52);
  settings.radio.codingRate = mesh::ReadLittle32(blob + 56);
  settings.radio.pathHashSize = mesh::ReadLittle32(blob + 60);
}

}  // namespace

SettingsBlobKind ReadSettingsBlob(const uint8_t* blob, size_t size, HostMeshSettings& settings) {
  if (size == kVersion1SettingsSize && mesh::ReadLittle32(blob) == 1) {
    // The name and the transmit power are kept; the rest of the first version's 44 bytes is the index.
    settings = HostMeshSettings{};
    CopyCut(settings.name, reinterpret_cast<const char*>(blob + 4), 31, 32);
    settings.radio.txPower = static_cast<int32_t>(mesh::ReadLittle32(blob + 40));
    uint32_t index = mesh::ReadLittle32(blob + 36);
    SVersion1Preset row =
        index >= 1 && index <= 3 ? kVersion1Presets[index] : SVersion1Preset{916.575f, 62.5f, 7, 7};
    settings.radio.frequency = row.frequency;
    settings.radio.bandwidth = row.bandwidth;
    settings.radio.spreadingFactor = row.spreadingFactor;
    settings.radio.codingRate = row.codingRate;
    settings.radio.pathHashSize = 1;
    settings.reserved = -1;
    settings.version = 2;
    return SettingsBlobKind::kVersion1;
  }
  if (size == kSettingsSize && mesh::ReadLittle32(blob) == 2) {
    ReadSettingsFields(blob, settings);
    return SettingsBlobKind::kVersion2;
  }
  return SettingsBlobKind::kUnusable;
}

// The "identity" blob: 96 bytes, the 64-byte private key then the 32-byte public key; the older 64-byte
// form without the public key is read too.
bool ReadIdentityBlob(const uint8_t* blob, size_t size, mesh::LocalIdentity& identity) {
  if ((size != kIdentitySize && size != kOlderIdentitySize) || !mesh::LocalIdentity::validatePrivateKey(blob))
    return false;
  mesh::LocalIdentity read;
  read.readFrom(blob, kOlderIdentitySize);  // derives the public key from the private one
  if (size == kIdentitySize &&
      std::memcmp(read.pub_key, blob + kOlderIdentitySize, mesh::kPublicKeySize) != 0)
    return false;
  identity = read;
  return true;
}

// The "channels" blob, little-endian: the joined channels after "Public", in table order.
//
//   offset  size  field
//   0       4     kChannelsMagic, 0x4D434831
//   4       4     count, 1 to 7 (a saved blob may hold 0)
//   8       68 x count  entries: name char[32] (NUL-ended, at most 31 bytes), key 32 bytes (a 16-byte
//                       key followed by 16 zeros), key length u32 (16 or 32)
int ReadChannelsBlob(const uint8_t* blob, size_t size, HostMeshChannelEntry* entries) {
  if (size < 8 || size > kChannelsBlobSize || mesh::ReadLittle32(blob) != kChannelsMagic) return 0;
  uint32_t count = mesh::ReadLittle32(blob + 4);
  if (count < 1 || count > kChannelSlots - 1 || size < 8 + kChannelEntrySize * count) return 0;
  int kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = blob + 8 + kChannelEntrySize * i;
    uint8_t keyLength = entry[64];
    // An empty name, also one that is empty once cut at a character (stray continuation bytes).
    if (CutLength(reinterpret_cast<const char*>(entry), 31, 32) == 0 || (keyLength != 16 && keyLength != 32))
      continue;
    HostMeshChannelEntry& channel = entries[kept++];
    channel = HostMeshChannelEntry{};
    CopyCut(channel.name, reinterpret_cast<const char*>(entry), 31, 32);
    std::memcpy(channel.key, entry + 32, 32);
    channel.keyLength = keyLength;
  }
  return kept;
}

// The "contacts" blob, little-endian:
//
//   offset  size  field
//   0       4     kContactsMagic, 0x04D43432
//   4       4     count, 1 to 64 (a saved blob may hold 0)
//   8       88 x count  kept contacts, each:
//                   0  32  public key          64  1  type        68  4  advert_timestamp
//                  32  32  name (NUL-ended)    65  1  flags       72  4  last_modified
//                                              66  2  zero        76  4  latitude_e6
//                                                                 80  4  longitude_e6
//                                                                 84  4  room_sync_time
int ReadContactsBlob(const uint8_t* blob, size_t size, ContactInfo* contacts) {
  if (size < 8 || size > kContactsBlobSize || mesh::ReadLittle32(blob) != kContactsMagic) return 0;
  uint32_t count = mesh::ReadLittle32(blob + 4);
  if (count < 1 || count > kKeptContacts || size < 8 + kKeptContactSize * count) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = blob + 8 + kKeptContactSize * i;
    ContactInfo& contact = contacts[i];
    contact = ContactInfo{};
    contact.id = mesh::Identity(record);
    // A stored name is terminated inside its field whatever the blob holds.
    CopyCut(contact.name, reinterpret_cast<const char*>(record + 32), 31, 32);
    contact.type = record[64];
    contact.flags = record[65];
    contact.out_path_len = kNoRoute;
    contact.advert_timestamp = mesh::ReadLittle32(record + 68);
    contact.last_modified = mesh::ReadLittle32(record + 72);
    contact.latitude_e6 = static_cast<int32_t>(mesh::ReadLittle32(record + 76));
    contact.longitude_e6 = static_cast<int32_t>(mesh::ReadLittle32(record + 80));
    contact.room_sync_time = mesh::ReadLittle32(record + 84);
  }
  return static_cast<int>(count);
}
