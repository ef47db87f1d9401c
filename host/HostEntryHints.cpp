// The entry hints text. The stored object begins with its 16-byte header, whose hint chunk count says
// how many 8-byte chunks follow it:
//
//   offset 0   StoreObjectHeader (16 bytes, big-endian words; hintChunks at 12)
//   offset 16  chunk 0 (8 bytes), chunk 1 at 24, ... chunk i at 16 + 8i
//
// A chunk that cannot be read ends the text there.
#include "host/HostEntryHints.h"

#include <cstdio>
#include <string>

#include "objects/Objects.h"
#include "soups/Entries.h"
#include "stores/Store.h"
#include "stores/StoreObjects.h"
#include "stores/StoreWrapper.h"

namespace host_entry_hints {

constexpr long kHeaderSize = 16;
constexpr long kChunkSize = 8;

}  // namespace host_entry_hints

using namespace host_entry_hints;

Ref FHostEntryHints(const RefVar&, const RefVar& entry) {
  if (!IsSoupEntry(entry.Get()) || IsProxyEntry(entry) || !EntryValid(entry)) return NILREF;
  TStoreWrapper* wrapper = EntryStoreWrapper(entry);
  TStore* store = wrapper != nullptr ? wrapper->Store() : nullptr;
  if (store == nullptr) return NILREF;
  const unsigned long id = EntryObjectId(entry);
  char header[kHeaderSize];
  if (store->Read(id, 0, header, kHeaderSize) != 0) return NILREF;
  StoreObjectHeader decoded;
  decoded.ReadFrom(header);
  char text[32];
  std::snprintf(text, sizeof text, "h%ld:", decoded.GetHintsHandlerId());
  std::string hints = text;
  for (long i = 0; i < decoded.hintChunks; ++i) {
    unsigned char chunk[kChunkSize];
    if (store->Read(id, kHeaderSize + kChunkSize * i, reinterpret_cast<char*>(chunk), kChunkSize) != 0) break;
    if (i > 0) hints += ' ';
    for (unsigned char byte : chunk) {
      std::snprintf(text, sizeof text, "%02x", byte);
      hints += text;
    }
  }
  return MakeString(hints.c_str());
}
