// Readers and writers of the node's four stored blobs ("settings", "identity", "channels",
// "contacts"). The blobs come from the host's storage and are outside input: every length is checked
// before a byte is read, and every stored name comes out terminated. Nothing here touches shared state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mesh/node/HostMeshNode.h"

constexpr size_t kSettingsSize = 64;
constexpr size_t kVersion1SettingsSize = 44;
constexpr size_t kIdentitySize = 96;
constexpr size_t kOlderIdentitySize = 64;

// What a "settings" blob held: nothing usable, the first version (upgraded into `settings`), or the
// current one. Radio values are not checked here.
enum class SettingsBlobKind { kUnusable, kVersion1, kVersion2 };
SettingsBlobKind ReadSettingsBlob(const uint8_t* blob, size_t size, HostMeshSettings& settings);
void WriteSettingsBlob(uint8_t* blob, const HostMeshSettings& settings);  // kSettingsSize bytes

// The identity of a 96-byte blob whose public half is its private half's, or of the older 64-byte
// form; false for anything else.
bool ReadIdentityBlob(const uint8_t* blob, size_t size, mesh::LocalIdentity& identity);

// The stored channels (the ones after "Public"), at most 7 into `entries`; their number. A blob that
// fails a check is ignored whole; an entry with an empty name or a bad key length is skipped.
int ReadChannelsBlob(const uint8_t* blob, size_t size, HostMeshChannelEntry* entries);

// The kept contacts, at most 64 into `contacts`; their number (0 for a blob that fails a check).
int ReadContactsBlob(const uint8_t* blob, size_t size, ContactInfo* contacts);
