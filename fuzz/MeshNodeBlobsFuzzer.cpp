// The mesh node's stored blobs from any bytes, read as the node reads them at start-up: the first byte
// chooses the blob ("settings", "identity", "channels" or "contacts"), the rest is its content, copied
// to a buffer of exactly its length so that a read past it shows. Names must come out terminated and
// every count and key length in range.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mesh/node/HostMeshBlobs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> blob(data + 1, data + size);
  switch (data[0] % 4) {
    case 0: {
      HostMeshSettings settings{};
      if (ReadSettingsBlob(blob.data(), blob.size(), settings) != SettingsBlobKind::kUnusable &&
          strnlen(settings.name, sizeof settings.name) > 31)
        std::abort();
      uint8_t written[kSettingsSize];
      WriteSettingsBlob(written, settings);
      break;
    }
    case 1: {
      mesh::LocalIdentity identity;
      if (ReadIdentityBlob(blob.data(), blob.size(), identity) && blob.size() != kIdentitySize &&
          blob.size() != kOlderIdentitySize)
        std::abort();
      break;
    }
    case 2: {
      HostMeshChannelEntry entries[kChannelSlots - 1];
      int count = ReadChannelsBlob(blob.data(), blob.size(), entries);
      if (count < 0 || count > kChannelSlots - 1) std::abort();
      for (int i = 0; i < count; ++i)
        if (strnlen(entries[i].name, 32) > 31 || entries[i].name[0] == 0 ||
            (entries[i].keyLength != 16 && entries[i].keyLength != 32))
          std::abort();
      break;
    }
    default: {
      static ContactInfo contacts[kKeptContacts];
      int count = ReadContactsBlob(blob.data(), blob.size(), contacts);
      if (count < 0 || count > kKeptContacts) std::abort();
      for (int i = 0; i < count; ++i)
        if (strnlen(contacts[i].name, sizeof contacts[i].name) > 31) std::abort();
      break;
    }
  }
  return 0;
}
