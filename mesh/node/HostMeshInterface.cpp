// The node's interface: plain functions that copy records out of the shared state under gLock or queue
// a request there and wake the mesh thread. They never touch the chat mesh, never call out while
// holding gLock, and never throw or log.
#include <cstring>

#include "mesh/node/HostMeshNode.h"

namespace {

// Requests are accepted from HostMeshWillRun on, even while gStarted is still false, so what the
// host asks for early waits in the shared state for the mesh thread.
bool Running() {
  return gWillRun.load() || gStarted.load();
}

// Takes both the standard and the URL-safe alphabet. Padding gives -1 like any other foreign
// character, so SecretOf stops at '=' before asking.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// `size` counts characters, `written` counts bytes. Two digits per byte plus the NUL must fit: a
// size of 10 gives (10 - 1) / 2 = 4 bytes, 8 digits and the NUL. The callers refuse a size below
// 1.
void WriteHex(char* out, long size, const uint8_t* bytes, int length, long* written) {
  long count = (size - 1) / 2;
  if (count > length) count = length;
  HexOf(out, bytes, static_cast<size_t>(count));
  *written = count;
}

// The body of both send functions: a direct text when `key` is given, else a channel text.
uint64_t SendText(const char* key, const char* channel, const char* text) {
  if (!Running() || text == nullptr || text[0] == 0) return 0;
  // Zeroed, so `attempts` is 0, which CheckSends takes as due at once whatever `retryAt` holds.
  HostMeshSend send{};
  if (key != nullptr && key[0] != 0) {
    if (!DecodeHexKey(key, send.key, sizeof send.key)) return 0;
  } else {
    send.isChannel = 1;
    CopyCut(send.channel, channel, 31);
  }
  CopyCut(send.text, text, 160);
  send.state = kSendBusy;
  std::lock_guard<std::mutex> hold(gLock);
  // Slots that were never used go first, so the results of finished sends stay readable for
  // longer. After that the first settled slot is reused, and HostMeshGetSendState answers 0 for
  // the id it held. With every slot busy the text is refused.
  int free = -1;
  for (int i = 0; i < kSendSlots && free < 0; ++i)
    if (gSends[i].id == 0) free = i;
  for (int i = 0; i < kSendSlots && free < 0; ++i)
    if (gSends[i].state != kSendBusy) free = i;
  if (free < 0) return 0;
  // Drawn under the lock, so that time stamps grow with the ids; the stamp itself is advanced
  // atomically, since the mesh thread draws stamps too.
  send.timestamp = gRTC.getUniqueTime();
  send.id = gNextSendId++;
  gSends[free] = send;
  gWake.notify_all();
  return send.id;
}

}  // namespace

// The state moves on only from kMeshUnknown, so a kMeshOff set earlier by HostMeshSetPowerSwitch
// survives this call.
void HostMeshWillRun() {
  gWillRun.store(true);
  std::lock_guard<std::mutex> hold(gLock);
  if (gStatus.state == kMeshUnknown) gStatus.state = kMeshStarting;
}

bool HostMeshStarted() {
  return Running();
}

void HostMeshGetStatus(HostMeshStatusInfo* out) {
  std::lock_guard<std::mutex> hold(gLock);
  *out = gStatus;
}

// Returns how many contacts the mirror holds, which can exceed `max`; at most `max` records are
// written. They come newest heard first, the order Mirror keeps.
long HostMeshGetContacts(HostMeshContact* out, long max) {
  std::lock_guard<std::mutex> hold(gLock);
  for (long i = 0; i < max && i < gContactCount; ++i)
    out[i] = gContacts[i];
  return gContactCount;
}

// Hands out the oldest message and removes it, so a message is delivered once. On false, `out` is
// left as it was.
bool HostMeshNextMessage(HostMeshMessage* out) {
  uint32_t now = gRTC.getCurrentTime();
  std::lock_guard<std::mutex> hold(gLock);
  if (gMessageCount == 0) return false;
  *out = gMessages[gMessageHead];
  gMessageHead = (gMessageHead + 1) % kMessageRing;
  --gMessageCount;
  out->takenAt = now;
  return true;
}

// A null or empty key sends to the "Public" channel; a key that is present but not valid hex is
// refused with 0 instead of falling back to the channel.
uint64_t HostMeshSendText(const char* key, const char* text) {
  return SendText(key, "Public", text);
}

uint64_t HostMeshSendChannelText(const char* channel, const char* text) {
  if (channel == nullptr || channel[0] == 0) return 0;
  return SendText(nullptr, channel, text);
}

int HostMeshGetSendState(long id) {
  // Id 0 marks an unused slot and would match one, and a negative id would turn into a huge number
  // in the cast.
  if (id <= 0) return 0;
  std::lock_guard<std::mutex> hold(gLock);
  for (const HostMeshSend& send : gSends)
    if (send.id == static_cast<uint64_t>(id)) return static_cast<int>(send.state);
  return 0;
}

// The last channel frame whose channel hash matched a joined channel though no key decrypted it.
// The result is the number of bytes written as hex, cut to what `out` can hold.
long HostMeshLastMismatched(char* out, long size) {
  if (out == nullptr || size < 1) return 0;
  long written;
  std::lock_guard<std::mutex> hold(gLock);
  WriteHex(out, size, gMismatched, gMismatchedLength, &written);
  return written;
}

// The last channel frame that could not be decrypted, whether or not its channel hash was known; a
// mismatched frame therefore shows up here as well.
long HostMeshLastUnreadable(char* out, long size) {
  if (out == nullptr || size < 1) return 0;
  long written;
  std::lock_guard<std::mutex> hold(gLock);
  WriteHex(out, size, gUnreadable, gUnreadableLength, &written);
  return written;
}

void HostMeshSetLocation(bool valid, double latitude, double longitude) {
  // A NaN fails these comparisons and so counts as no location. The coordinates are stored either
  // way, so readers must go by the flag.
  bool kept = valid && latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
  std::lock_guard<std::mutex> hold(gLock);
  gHasLocation = kept;
  gLatitude = latitude;
  gLongitude = longitude;
  gStatus.locationValid = kept ? 1 : 0;
  gStatus.latitude = latitude;
  gStatus.longitude = longitude;
}

void HostMeshTraceRx(bool on) {
  gTraceRx.store(on);
}

// Returns the number of records written, not the number of joined channels, unlike
// HostMeshGetContacts. A 16-byte key comes out as 32 hex digits, a 32-byte key as 64.
long HostMeshGetChannels(HostMeshChannel* out, long max) {
  std::lock_guard<std::mutex> hold(gLock);
  long count = 0;
  for (; count < max && count < gChannelCount; ++count) {
    const HostMeshChannelEntry& entry = gChannels[count];
    CopyCut(out[count].name, entry.name, 31, sizeof entry.name);
    HexOf(out[count].secret, entry.key, entry.keyLength <= 32 ? entry.keyLength : 32);
  }
  return count;
}

// Tells the notation by length alone: 32 or 64 characters are hex, 24 or 44 are base64. Returns
// the key length, 16 or 32, or 0 for a bad secret, in which case `out` is untouched, since digits
// are checked or decoded aside first.
int SecretOf(const char* text, uint8_t* out) {
  if (text == nullptr) return 0;
  size_t length = std::strlen(text);
  if (length == 32 || length == 64) {
    for (size_t i = 0; i < length; ++i)
      if (HexValue(text[i]) < 0) return 0;
    for (size_t i = 0; i < length / 2; ++i)
      out[i] = static_cast<uint8_t>(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
    return static_cast<int>(length / 2);
  }
  if (length != 24 && length != 44) return 0;
  uint8_t bytes[33];
  int count = 0;
  uint32_t bits = 0;
  int held = 0;
  for (size_t i = 0; i < length && text[i] != '='; ++i) {
    int digit = Base64Digit(text[i]);
    if (digit < 0) return 0;
    // At most 6 bits are left over from earlier digits, so 24 bits are ample and the mask keeps
    // old ones from piling up. `held` runs 6, 12 to 4, 10 to 2, 8 to 0, giving three bytes for
    // four digits.
    bits = (bits << 6 | static_cast<uint32_t>(digit)) & 0xFFFFFF;
    held += 6;
    if (held >= 8) {
      held -= 8;
      if (count == static_cast<int>(sizeof bytes)) return 0;  // a 34th byte
      bytes[count++] = static_cast<uint8_t>(bits >> held);
    }
  }
  // 24 characters ending in "==" carry 22 digits, 132 bits, hence 16 bytes with 4 bits left over.
  // Without padding they would make 18 bytes and are refused here.
  if (count != 16 && count != 32) return 0;
  std::memcpy(out, bytes, static_cast<size_t>(count));
  return count;
}

// Checks the name and works out the key before taking gLock, then refuses a channel whose name or
// key is already in the table. Names over 31 bytes are refused, not cut, so the stored name is the
// one the key was derived from.
int HostMeshJoinChannel(const char* name, const char* secret) {
  if (!Running()) return kJoinNotRunning;
  if (name == nullptr || name[0] == 0 || std::strlen(name) > 31 || std::strcmp(name, "#") == 0)
    return kJoinBadName;
  // Zeroed because all 32 bytes are stored: a 16-byte key must be followed by 16 zeros, as the
  // "channels" blob lays it out.
  uint8_t key[32] = {};
  int keyLength;
  if (secret != nullptr && secret[0] != 0) {
    keyLength = SecretOf(secret, key);
    if (keyLength == 0) return kJoinBadSecret;
  } else {
    // A name starting with '#' needs no secret: its key is the first 16 bytes of the SHA-256 of
    // the whole name, '#' included, so everyone using the same name gets the same key. Other names
    // must bring a secret.
    if (name[0] != '#') return kJoinBadSecret;
    mesh::Utils::sha256(key, 16, reinterpret_cast<const uint8_t*>(name), static_cast<int>(std::strlen(name)));
    keyLength = 16;
  }
  std::lock_guard<std::mutex> hold(gLock);
  for (long i = 0; i < gChannelCount; ++i) {
    const HostMeshChannelEntry& entry = gChannels[i];
    if (std::strncmp(entry.name, name, sizeof entry.name) == 0) return kJoinAlreadyJoined;
    if (entry.keyLength == static_cast<uint32_t>(keyLength) &&
        std::memcmp(entry.key, key, static_cast<size_t>(keyLength)) == 0)
      return kJoinAlreadyJoined;
  }
  if (gChannelCount >= kChannelSlots) return kJoinTableFull;
  HostMeshChannelEntry& entry = gChannels[gChannelCount++];
  entry = HostMeshChannelEntry{};
  CopyCut(entry.name, name, 31);
  std::memcpy(entry.key, key, sizeof key);
  entry.keyLength = static_cast<uint32_t>(keyLength);
  gChannelsChanged = true;
  gWake.notify_all();
  return kJoinDone;
}

bool HostMeshLeaveChannel(const char* name) {
  if (!Running() || name == nullptr) return false;
  std::lock_guard<std::mutex> hold(gLock);
  // Starts at 1 because entry 0 is "Public", which cannot be left. Later entries move down to keep
  // the table gapless: with 4 channels, leaving entry 1 moves 2 to 1 and 3 to 2, then clears 3.
  for (long i = 1; i < gChannelCount; ++i) {
    if (std::strncmp(gChannels[i].name, name, sizeof gChannels[i].name) != 0) continue;
    for (long j = i; j + 1 < gChannelCount; ++j)
      gChannels[j] = gChannels[j + 1];
    gChannels[--gChannelCount] = HostMeshChannelEntry{};
    gChannelsChanged = true;
    gWake.notify_all();
    return true;
  }
  return false;
}

bool HostMeshSetSaved(const char* key, const char* name, bool saved) {
  HostMeshContactAsk ask{};
  if (!Running() || !DecodeHexKey(key, ask.key, sizeof ask.key)) return false;
  CopyCut(ask.name, name != nullptr ? name : "", 31);
  ask.saved = saved ? 1 : 0;
  std::lock_guard<std::mutex> hold(gLock);
  // One request is kept per key, so a later one replaces an earlier one still waiting, its name
  // included. Only a new key can find the table full.
  int at = 0;
  while (at < gContactAskCount && std::memcmp(gContactAsks[at].key, ask.key, sizeof ask.key) != 0)
    ++at;
  if (at == gContactAskCount) {
    if (gContactAskCount == kContactAskSlots) return false;
    ++gContactAskCount;
  }
  gContactAsks[at] = ask;
  gWake.notify_all();
  return true;
}

bool HostMeshAdvertise() {
  if (!Running()) return false;
  std::lock_guard<std::mutex> hold(gLock);
  gAdvertAsked = true;
  gWake.notify_all();
  return true;
}

bool HostMeshSetName(const char* name) {
  if (!Running() || name == nullptr || name[0] == 0) return false;
  std::lock_guard<std::mutex> hold(gLock);
  // A single slot: a second name asked for before the first is taken up replaces it.
  CopyCut(gNameWanted, name, 31);
  gNameAsked = true;
  gWake.notify_all();
  return true;
}

long HostMeshRegionCount() {
  return kPresetCount;
}

const char* HostMeshRegionName(long index) {
  // The cast turns a negative index into a huge value, so one comparison covers both ends of the
  // table.
  if (static_cast<unsigned long>(index) >= kPresetCount) return nullptr;
  return kPresets[index].name;
}

// Writes just these five fields and leaves the rest of `out` alone, which HostMeshSetRegion builds
// on.
bool HostMeshRegionSettings(long index, HostMeshRadioSettings* out) {
  if (static_cast<unsigned long>(index) >= kPresetCount || out == nullptr) return false;
  const HostMeshPreset& preset = kPresets[index];
  out->frequency = preset.frequency;
  out->bandwidth = preset.bandwidth;
  out->spreadingFactor = preset.spreadingFactor;
  out->codingRate = preset.codingRate;
  out->pathHashSize = preset.pathHashSize;
  return true;
}

long HostMeshRegion() {
  std::lock_guard<std::mutex> hold(gLock);
  return MatchingPreset(gStatus.radio);
}

bool HostMeshSetRegion(long index) {
  HostMeshRadioSettings settings;
  {
    std::lock_guard<std::mutex> hold(gLock);
    settings = gStatus.radio;
  }
  if (!HostMeshRegionSettings(index, &settings)) return false;
  return HostMeshSetRadio(&settings);
}

void HostMeshGetRadio(HostMeshRadioSettings* out) {
  std::lock_guard<std::mutex> hold(gLock);
  *out = gStatus.radio;
}

// The status takes the new values at once, so HostMeshGetRadio and HostMeshRegion report what was
// asked for, possibly before the radio uses it.
bool HostMeshSetRadio(const HostMeshRadioSettings* settings) {
  if (!Running() || settings == nullptr || !RadioSettingsValid(*settings)) return false;
  std::lock_guard<std::mutex> hold(gLock);
  gRadioWanted = *settings;
  gRadioAsked = true;
  gStatus.radio = *settings;
  CopyCut(gStatus.region, RegionNameOf(*settings), 31);
  gWake.notify_all();
  return true;
}

long HostMeshBandwidthCount() {
  return kBandwidthCount;
}

float HostMeshBandwidth(long index) {
  if (static_cast<unsigned long>(index) >= kBandwidthCount) return 0;
  return kBandwidths[index];
}

void HostMeshSetPowerSwitch(bool (*powerSwitch)(bool on), bool powered) {
  gPowerSwitch.store(powerSwitch);
  gPowered.store(powered);
  if (!powered) {
    std::lock_guard<std::mutex> hold(gLock);
    gStatus.state = kMeshOff;
  }
}

bool HostMeshPowerSwitchable() {
  return gPowerSwitch.load() != nullptr;
}

bool HostMeshPowered() {
  return gPowered.load();
}

// Switching on calls the host's switch here; switching off is left to the mesh thread when there
// is one. The switch is called before gLock is taken, as it is host code.
bool HostMeshSetPower(bool on) {
  auto powerSwitch = gPowerSwitch.load();
  if (powerSwitch == nullptr) return false;
  if (gPowered.load() == on) return true;
  if (on) {
    // A refused switch-on returns before any flag or the status has changed.
    if (!powerSwitch(true)) return false;
    gPowered.store(true);
    gWakeAsked.store(true);
  } else {
    gPowered.store(false);
    gSleepAsked.store(true);
    // Without a mesh thread nobody would carry the request out: withdraw it and switch off here.
    if (!gStarted.load() && gSleepAsked.exchange(false)) powerSwitch(false);
  }
  std::lock_guard<std::mutex> hold(gLock);
  gStatus.state = on ? kMeshStarting : kMeshOff;
  gWake.notify_all();
  return true;
}
