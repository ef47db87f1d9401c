// HostMeshRun: the node's start-up from its four stored blobs and the loop that runs it for ever on the
// host's thread. The start-up order below is the order of the code:
//   1. run state and status reset;  2. settings (a version-1 blob upgraded, invalid radio values reset);
//   3. the packet pool;  4. the node;  5. the identity (a stored one kept, an unusable one put aside);
//   6. status id and radio;  7. the radio started when powered;  8. the mesh begun;  9. channels ("Public"
//   and the stored ones);  10. channels applied, contacts loaded, mirrored and signed;  11. status state;
//   12. the start-up line;  13. the first advert due in 3 s.
// gLock is never held while the platform's blob, radio or switch callbacks run, except the "channels"
// load at start-up and the two counters read with the status.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "mesh/lib/StaticPoolPacketManager.h"
#include "mesh/node/HostMeshBlobs.h"
#include "mesh/node/HostMeshNode.h"

// Carries settings, channels, contacts and identity between the platform's blob store, the mesh
// node and the interface, and keeps the node running. Requests arrive as flags and values in the
// shared state; each pass copies them out under gLock, acts on them with the lock released, and
// publishes results through gStatus. gSettings is the mesh thread's own copy: a request is checked
// against the radio limits, stored there, saved, then shown in the status with the region name
// found in the preset table. Saves go through SaveBlobChecked, which parks a failed one in
// gPendingBlobs for the loop to try again.
const HostMeshPreset kPresets[kPresetCount] = {
    {"Australia", 915.8f, 250, 10, 5, 1},
    {"Australia (Narrow)", 916.575f, 62.5f, 7, 7, 1},
    {"Australia (Mid)", 915.075f, 125, 9, 5, 1},
    {"Australia: SA, WA", 923.125f, 62.5f, 8, 8, 1},
    {"Australia: QLD", 923.125f, 62.5f, 8, 5, 1},
    {"Brazil", 923.125f, 62.5f, 8, 8, 1},
    {"Canada", 910.525f, 62.5f, 7, 5, 3},
    {"Costa Rica", 910.525f, 125, 11, 5, 1},
    {"EU/UK (Narrow)", 869.618f, 62.5f, 8, 8, 1},
    {"EU/UK (Deprecated)", 869.525f, 250, 11, 5, 1},
    {"Czech Republic (Narrow)", 869.432f, 62.5f, 7, 5, 2},
    {"EU 433MHz (Long Range)", 433.65f, 250, 11, 5, 1},
    {"EU 433MHz (Narrow)", 433.65f, 62.5f, 8, 8, 1},
    {"Hungary", 869.618f, 62.5f, 7, 5, 2},
    {"Netherlands", 869.618f, 62.5f, 7, 5, 1},
    {"Netherlands (Limburg)", 869.618f, 62.5f, 8, 8, 2},
    {"New Zealand (Narrow)", 917.375f, 62.5f, 7, 5, 2},
    {"New Zealand (Gisborne)", 917.375f, 250, 11, 5, 1},
    {"Portugal 433", 433.375f, 62.5f, 9, 6, 1},
    {"Portugal 868", 869.618f, 62.5f, 7, 6, 1},
    {"Slovakia", 869.618f, 62.5f, 7, 5, 2},
    {"Switzerland", 869.618f, 62.5f, 8, 8, 1},
    {"USA", 910.525f, 62.5f, 7, 5, 1},
    {"USA - Southern California", 927.875f, 62.5f, 7, 5, 3},
    {"Vietnam (Narrow)", 920.25f, 62.5f, 8, 5, 1},
    {"Vietnam (Deprecated)", 920.25f, 250, 11, 5, 1},
};

const float kBandwidths[kBandwidthCount] = {7.8f, 10.4f, 15.6f, 20.8f, 31.25f, 41.7f, 62.5f, 125, 250, 500};

bool RadioSettingsValid(const HostMeshRadioSettings& settings) {
  bool bandwidth = false;
  // Values such as 7.8f have no exact binary form, so the bandwidth is compared with a tolerance:
  // 62.505 passes as 62.5, while 62.52 is refused. A NaN bandwidth or frequency fails its
  // comparisons, so it is refused too.
  for (float value : kBandwidths)
    bandwidth = bandwidth || std::fabs(settings.bandwidth - value) <= 0.01f;
  return bandwidth && settings.frequency >= 150 && settings.frequency <= 960 &&
         settings.spreadingFactor >= 5 && settings.spreadingFactor <= 12 && settings.codingRate >= 5 &&
         settings.codingRate <= 8 && settings.txPower >= -9 && settings.txPower <= 22 &&
         settings.pathHashSize >= 1 && settings.pathHashSize <= 3;
}

int MatchingPreset(const HostMeshRadioSettings& settings) {
  for (int i = 0; i < kPresetCount; ++i) {
    const HostMeshPreset& preset = kPresets[i];
    // The table order decides between equal rows. 923.125 / 62.5 / 8 / 8 / 1 stands under both
    // "Australia: SA, WA" and "Brazil", and the first of them is returned, so moving rows changes
    // the region shown. The frequency tolerance is half a kilohertz: 916.576 no longer matches
    // 916.575.
    if (std::fabs(preset.frequency - settings.frequency) < 0.0005f &&
        std::fabs(preset.bandwidth - settings.bandwidth) < 0.01f &&
        preset.spreadingFactor == settings.spreadingFactor && preset.codingRate == settings.codingRate &&
        preset.pathHashSize == settings.pathHashSize)
      return i;
  }
  return -1;
}

const char* RegionNameOf(const HostMeshRadioSettings& settings) {
  int preset = MatchingPreset(settings);
  return preset < 0 ? "Custom" : kPresets[preset].name;
}

namespace {

constexpr int kPoolPackets = 16;
constexpr int64_t kAdvertInterval = 600000;    // ms
constexpr int64_t kFirstAdvertDelay = 3000;    // ms after start-up or power-on
constexpr int64_t kContactsSaveDelay = 10000;  // ms after the last change of the contact set
constexpr auto kPassWait = std::chrono::milliseconds(5);
constexpr auto kOffWait = std::chrono::milliseconds(200);
constexpr const char* kPublicChannelSecret = "3F818AB23D18AC159E772F1F13FADFE2";
constexpr const char* kUnreadableIdentityBlob = "identity.unreadable";

// Apart from the power these are the values of the "Australia (Narrow)" row, so a node on its
// defaults shows that region name. The power of 22 is the highest RadioSettingsValid accepts.
constexpr HostMeshRadioSettings kDefaultRadio = {916.575f, 62.5f, 7, 7, 22, 1};

// Blobs whose last save did not read back as written, kept to be saved again on the next pass. The
// names stand apart from the buffers, so that the buffers start zeroed in no page of the program's
// file and the loader, which fixes up each name's address, writes no page of them.
constexpr const char* kPendingBlobNames[] = {"settings", "identity", "channels", "contacts",
                                             kUnreadableIdentityBlob};
constexpr size_t kPendingBlobCount = sizeof kPendingBlobNames / sizeof kPendingBlobNames[0];
// One waiting save. `pending` asks the loop for another try; `reported` keeps a save that goes on
// failing down to one line on standard error, and is cleared by the next good save. `bytes` has
// the size of the contacts blob, 8 + 88 * 64 = 5640 bytes, the largest one saved here.
struct SPendingBlob {
  bool pending;
  bool reported;
  size_t size;
  uint8_t bytes[kContactsBlobSize];
};
SPendingBlob gPendingBlobs[kPendingBlobCount];

// The index in kPendingBlobNames is also the index in gPendingBlobs. A name not listed there gives
// nullptr, and its save is then checked but not tried again, so a new kind of blob needs its name
// added.
SPendingBlob* PendingOf(const char* name) {
  for (size_t k = 0; k < kPendingBlobCount; ++k)
    if (std::strcmp(kPendingBlobNames[k], name) == 0) return &gPendingBlobs[k];
  return nullptr;
}

// Callers here ignore the result, because a failed save is already waiting in gPendingBlobs.
bool SaveSettings() {
  uint8_t blob[kSettingsSize];
  WriteSettingsBlob(blob, gSettings);
  return SaveBlobChecked("settings", blob, sizeof blob);
}

// Hands SaveBlobChecked the waiting buffer itself, which is why that function compares the two
// pointers before it copies.
void RetryPendingSaves() {
  for (size_t k = 0; k < kPendingBlobCount; ++k) {
    SPendingBlob& blob = gPendingBlobs[k];
    if (blob.pending) SaveBlobChecked(kPendingBlobNames[k], blob.bytes, blob.size);
  }
}

void StatusRadio() {
  std::lock_guard<std::mutex> hold(gLock);
  // A radio change asked for since the loop took its last request already shows in the status: the
  // settings the loop has just applied are older, and must not take the status back to them.
  if (!gRadioAsked) {
    gStatus.radio = gSettings.radio;
    CopyCut(gStatus.region, RegionNameOf(gSettings.radio), 31);
  }
  CopyCut(gStatus.name, gSettings.name, 31, sizeof gSettings.name);
}

// Takes gLock itself, as StatusRadio does. The mutex is not recursive, so neither may be called
// with it held.
void SetState(uint32_t state) {
  std::lock_guard<std::mutex> hold(gLock);
  gStatus.state = state;
}

void LoadSettings() {
  std::memset(&gSettings, 0, sizeof gSettings);
  uint8_t blob[kSettingsSize] = {};
  size_t size = sizeof blob;
  int result = gPlatform->loadBlob(gPlatform->context, "settings", blob, &size);
  // A load result of 0 is passed on as length 0, so that the zeroed buffer is not read as a stored
  // blob.
  SettingsBlobKind kind = ReadSettingsBlob(blob, result != 0 ? size : 0, gSettings);
  // The upgrade writes over the stored blob, so it is done only after a load that returned exactly
  // 1. Otherwise the defaults are used in memory and nothing is saved here, which leaves the
  // stored blob as it was until a later save of the settings.
  if (kind == SettingsBlobKind::kVersion1 && result != 1) kind = SettingsBlobKind::kUnusable;
  if (kind == SettingsBlobKind::kVersion1) {
    SaveSettings();
  } else if (kind == SettingsBlobKind::kUnusable) {
    gSettings.version = 2;
    CopyCut(gSettings.name, gPlatform->defaultName != nullptr ? gPlatform->defaultName : "Veltor", 31);
    gSettings.reserved = -1;
    gSettings.radio = kDefaultRadio;
  }
  if (!RadioSettingsValid(gSettings.radio)) {
    // A power within range outlives the reset of the other values: a frequency of 100 with power
    // 10 becomes the default radio at power 10, while a power of 30 becomes 22.
    int32_t power = gSettings.radio.txPower;
    gSettings.radio = kDefaultRadio;
    if (power >= -9 && power <= 22) gSettings.radio.txPower = power;
  }
}

// A stored identity that cannot be used (another length, or a public half that is not its private
// half's) is kept under "identity.unreadable" before a new key pair takes its place, so that it can
// still be recovered by hand.
void LoadIdentity(HostMeshNode& node) {
  uint8_t stored[256];
  size_t size = sizeof stored;
  int result = gPlatform->loadBlob(gPlatform->context, "identity", stored, &size);
  if (result != 1) {
    // A read can fail once without the blob being gone: ask again before making a new key pair.
    size = sizeof stored;
    result = gPlatform->loadBlob(gPlatform->context, "identity", stored, &size);
  }
  bool present = result == 1;
  mesh::LocalIdentity identity;
  if (present && ReadIdentityBlob(stored, size, identity)) {
    node.self_id = identity;
    return;
  }
  bool replaceStored = true;
  if (present) {
    // The reported size may exceed the buffer, so no more than the 256 bytes that `stored` holds
    // are passed on.
    size_t kept = size <= sizeof stored ? size : sizeof stored;
    replaceStored = SaveBlobChecked(kUnreadableIdentityBlob, stored, kept);
    std::fprintf(stderr, "[mesh] the stored identity (%zu bytes) cannot be used; %s\n", size,
                 replaceStored ? "kept as \"identity.unreadable\", a new one is made"
                               : "it could not be kept aside, so a new one is used but not stored");
  }
  node.self_id = mesh::LocalIdentity(&gRNG);
  // The stored identity stays untouched when no copy of it could be confirmed. The new key pair
  // then lasts only for this run, and the next start tries the stored one again.
  if (!replaceStored) return;
  uint8_t blob[96];
  size_t length = node.self_id.writeTo(blob, sizeof blob);
  SaveBlobChecked("identity", blob, length);
  SaveSettings();
}

void LoadChannels() {
  std::lock_guard<std::mutex> hold(gLock);
  std::memset(gChannels, 0, sizeof gChannels);
  std::strcpy(gChannels[0].name, "Public");
  gChannels[0].keyLength = static_cast<uint32_t>(SecretOf(kPublicChannelSecret, gChannels[0].key));
  static uint8_t blob[kChannelsBlobSize];
  size_t size = sizeof blob;
  int result = gPlatform->loadBlob(gPlatform->context, "channels", blob, &size);
  // Slot 0 belongs to "Public", which is set from the code and is not part of the blob; stored
  // channels start at slot 1. The count includes "Public", so it is at least 1 after loading, and
  // WriteChannelsBlob relies on that when it subtracts 1.
  gChannelCount = 1 + (result != 0 ? ReadChannelsBlob(blob, size, gChannels + 1) : 0);
}

// Copies the entries under the lock and builds the blob after releasing it. The layout is the
// magic, the count, then 68 bytes per channel: name at 0, key at 32, key length at 64. Two stored
// channels make 8 + 2 * 68 = 144 bytes. `blob` must hold kChannelsBlobSize bytes.
size_t WriteChannelsBlob(uint8_t* blob) {
  HostMeshChannelEntry entries[kChannelSlots];
  long count;
  {
    std::lock_guard<std::mutex> hold(gLock);
    count = gChannelCount - 1;
    std::memcpy(entries, gChannels + 1, sizeof(HostMeshChannelEntry) * static_cast<size_t>(count));
  }
  mesh::WriteLittle32(blob, kChannelsMagic);
  mesh::WriteLittle32(blob + 4, static_cast<uint32_t>(count));
  for (long i = 0; i < count; ++i) {
    uint8_t* entry = blob + 8 + kChannelEntrySize * static_cast<size_t>(i);
    // Clearing the entry first gives the bytes after a short name a fixed value, rather than
    // whatever the caller's buffer held.
    std::memset(entry, 0, kChannelEntrySize);
    CopyCut(reinterpret_cast<char*>(entry), entries[i].name, 31, sizeof entries[i].name);
    std::memcpy(entry + 32, entries[i].key, 32);
    mesh::WriteLittle32(entry + 64, entries[i].keyLength);
  }
  return 8 + kChannelEntrySize * static_cast<size_t>(count);
}

// The location is copied as a set under the lock, so a latitude is not paired with the longitude
// of another update. When no packet can be made nothing is sent, and the loop still moves its next
// advert on by the full interval.
void SendAdvert(HostMeshNode& node) {
  bool hasLocation;
  double latitude, longitude;
  {
    std::lock_guard<std::mutex> hold(gLock);
    hasLocation = gHasLocation;
    latitude = gLatitude;
    longitude = gLongitude;
  }
  mesh::Packet* packet = hasLocation ? node.createSelfAdvert(gSettings.name, latitude, longitude)
                                     : node.createSelfAdvert(gSettings.name);
  if (packet != nullptr) node.sendFlood(packet, 0, static_cast<uint8_t>(gSettings.radio.pathHashSize));
}

// Counters the platform does not offer are shown as -1, which keeps them apart from a true count
// of 0. The packet sums are made in 64 bits, so adding the flood and direct counts does not wrap
// at 32. `recoveries` is read by the caller before the lock is taken.
void RefreshStatus(HostMeshNode& node, mesh::StaticPoolPacketManager& manager, long recoveries) {
  std::lock_guard<std::mutex> hold(gLock);
  gStatus.packetsHeard = uint64_t{node.getNumRecvFlood()} + node.getNumRecvDirect();
  gStatus.packetsSent = uint64_t{node.getNumSentFlood()} + node.getNumSentDirect();
  gStatus.radioErrors =
      gPlatform->radioErrorCount != nullptr ? gPlatform->radioErrorCount(gPlatform->context) : -1;
  gStatus.radioRecoveries = recoveries;
  if (gPlatform->radioIdleRestartCount != nullptr) {
    long idleMs = 0;
    gStatus.radioIdleRestarts = gPlatform->radioIdleRestartCount(gPlatform->context, &idleMs);
    gStatus.radioIdleMs = idleMs;
  } else {
    gStatus.radioIdleRestarts = -1;
    gStatus.radioIdleMs = 0;
  }
  gStatus.errFlags = node.getErrorFlags();
  gStatus.poolFree = manager.getFreeCount();
  gStatus.noiseFloor = gPlatform->radio->getNoiseFloor();
}

}  // namespace

// Success is judged by loading the blob again, not by anything the save call reports. A later save
// under the same name replaces the waiting bytes, and a good one cancels them, so an old version
// is not written over a newer one.
bool SaveBlobChecked(const char* name, const void* bytes, size_t size) {
  // Static to keep over 5 KB off the stack, which is sound because only the mesh thread comes
  // here. The extra byte leaves the buffer larger than any blob saved here.
  static uint8_t readBack[kContactsBlobSize + 1];
  gPlatform->saveBlob(gPlatform->context, name, bytes, size);
  size_t got = sizeof readBack;
  bool same = gPlatform->loadBlob(gPlatform->context, name, readBack, &got) == 1 && got == size &&
              (size == 0 || std::memcmp(readBack, bytes, size) == 0);
  SPendingBlob* pending = PendingOf(name);
  if (pending == nullptr) return same;
  if (same) {
    pending->pending = false;
    pending->reported = false;
    return true;
  }
  if (!pending->reported)
    std::fprintf(stderr, "[mesh] \"%s\" did not read back as saved (%zu bytes); it is saved again\n", name,
                 size);
  pending->reported = true;
  pending->pending = true;
  pending->size = size <= sizeof pending->bytes ? size : sizeof pending->bytes;
  // On a retry `bytes` already is the waiting buffer, and there is nothing to copy.
  if (pending->bytes != bytes) std::memmove(pending->bytes, bytes, pending->size);
  return false;
}

void HostMeshRun(const HostMeshPlatform* platform) {
  // 1.
  gPlatform = platform;
  {
    std::lock_guard<std::mutex> hold(gLock);
    gStatus.lastUnknownHash = -1;
    gStatus.lastDroppedHeader = -1;
    gStatus.lastRereadOffset = -1;
  }
  gStarted.store(true, std::memory_order_release);
  SetState(kMeshStarting);
  // 2.
  LoadSettings();
  // 3, 4. The pool and the node live until the process ends.
  static mesh::StaticPoolPacketManager* manager = new mesh::StaticPoolPacketManager(kPoolPackets);
  auto* node = new HostMeshNode(*platform->radio, gMillis, gRNG, gRTC, *manager, gTables);
  // 5.
  LoadIdentity(*node);
  // 6.
  {
    std::lock_guard<std::mutex> hold(gLock);
    HexOf(gStatus.id, node->self_id.pub_key, mesh::kPublicKeySize);
  }
  StatusRadio();
  // 7.
  const char* suffix = "";
  // Read once, so that the radio start, the state and the start-up line agree even if the power is
  // switched meanwhile. A later change reaches the loop through gSleepAsked and gWakeAsked.
  bool powered = gPowered.load();
  if (powered && platform->startRadio(platform->context, &gSettings.radio) == 0)
    suffix = " - the radio would not start";
  // 8.
  node->begin();
  // 9.
  LoadChannels();
  // 10.
  node->ApplyChannels();
  node->LoadContacts();
  node->Mirror();
  // Taken after the contacts are loaded, so that it describes the set the node starts with.
  gContactsSignature = node->Signature();
  gNode = node;
  // 11.
  SetState(powered ? kMeshOn : kMeshOff);
  // 12.
  char id[2 * mesh::kPublicKeySize + 1];
  HexOf(id, node->self_id.pub_key, mesh::kPublicKeySize);
  const HostMeshRadioSettings& radio = gSettings.radio;
  std::fprintf(stderr, "[mesh] up as \"%s\" (%.8s), %s: %.3f MHz bw %.2f sf %d cr %d %d dBm hash %d%s\n",
               gSettings.name, id, RegionNameOf(radio), static_cast<double>(radio.frequency),
               static_cast<double>(radio.bandwidth), static_cast<int>(radio.spreadingFactor),
               static_cast<int>(radio.codingRate), static_cast<int>(radio.txPower),
               static_cast<int>(radio.pathHashSize), powered ? suffix : " - the radio is off");
  // 13.
  int64_t advertDue = HostMeshSteadyMillis() + kFirstAdvertDelay;

  for (;;) {
    // 1. Power off.
    if (gSleepAsked.exchange(false)) {
      // The exchange takes each request once. Power-off comes before power-on, so if both wait in
      // the same pass the radio is stopped and then started, and the state ends as kMeshOn.
      platform->stopRadio(platform->context);
      if (auto powerSwitch = gPowerSwitch.load()) powerSwitch(false);
      SetState(kMeshOff);
    }
    // 2. Power on.
    if (gWakeAsked.exchange(false)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      bool started = platform->startRadio(platform->context, &gSettings.radio) != 0;
      std::fprintf(stderr, "[mesh] the radio on again%s\n", started ? "" : " - it would not start");
      SetState(kMeshOn);
      advertDue = HostMeshSteadyMillis() + kFirstAdvertDelay;
    }
    // Stands before the power check so that failed saves are tried again while the radio is off
    // too, then about every 200 ms.
    RetryPendingSaves();
    // 3. While off, requests stay queued.
    if (!gPowered.load()) {
      std::unique_lock<std::mutex> hold(gLock);
      // There is no predicate, and none is needed: an early or spurious wake only runs another
      // pass that reads the flags again. A notice missed just before the wait costs at most 200
      // ms.
      gWake.wait_for(hold, kOffWait);
      continue;
    }
    // 4.
    bool advertAsked, nameAsked, radioAsked;
    char nameWanted[32];
    HostMeshRadioSettings radioWanted;
    {
      std::lock_guard<std::mutex> hold(gLock);
      // Flags and values are taken in one hold of the lock, so each flag belongs to the value
      // copied with it. A request made after the release sets its flag again and is served on the
      // next pass; several made before it merge into one, the latest value winning.
      advertAsked = gAdvertAsked;
      nameAsked = gNameAsked;
      gAdvertAsked = gNameAsked = false;
      std::memcpy(nameWanted, gNameWanted, sizeof nameWanted);
      radioAsked = gRadioAsked;
      gRadioAsked = false;
      radioWanted = gRadioWanted;
    }
    // 5.
    if (nameAsked) {
      CopyCut(gSettings.name, nameWanted, 31, sizeof nameWanted);
      SaveSettings();
      StatusRadio();
      advertAsked = true;
    }
    // 6.
    if (radioAsked && RadioSettingsValid(radioWanted)) {
      // A copy, not a reference: `now` below refers to gSettings.radio, which the next line
      // overwrites, and the comparison needs both versions. A request with invalid values never
      // gets here and is dropped, its flag being cleared already.
      const HostMeshRadioSettings old = gSettings.radio;
      gSettings.radio = radioWanted;
      SaveSettings();
      StatusRadio();
      platform->startRadio(platform->context, &gSettings.radio);
      const HostMeshRadioSettings& now = gSettings.radio;
      std::fprintf(stderr, "[mesh] %s: %.3f MHz bw %.2f sf %d cr %d %d dBm hash %d\n", RegionNameOf(now),
                   static_cast<double>(now.frequency), static_cast<double>(now.bandwidth),
                   static_cast<int>(now.spreadingFactor), static_cast<int>(now.codingRate),
                   static_cast<int>(now.txPower), static_cast<int>(now.pathHashSize));
      // Only values that change how the signal is sent on the air call for a new advert. Moving
      // from 916.575 to 915.8 sends one in this pass; changing just the power or the path hash
      // size does not.
      if (old.frequency != now.frequency || old.bandwidth != now.bandwidth ||
          old.spreadingFactor != now.spreadingFactor || old.codingRate != now.codingRate)
        advertAsked = true;
    }
    // 7.
    long recoveries =
        platform->radioRecoveryCount != nullptr ? platform->radioRecoveryCount(platform->context) : -1;
    // 8.
    bool channelsChanged;
    {
      std::lock_guard<std::mutex> hold(gLock);
      // Cleared before the channels are applied, so a change made during that work raises the flag
      // again and is applied and saved on the next pass.
      channelsChanged = gChannelsChanged;
      gChannelsChanged = false;
    }
    if (channelsChanged) {
      node->ApplyChannels();
      uint8_t blob[kChannelsBlobSize];
      size_t size = WriteChannelsBlob(blob);
      SaveBlobChecked("channels", blob, size);
    }
    // 9.
    HostMeshContactAsk asks[kContactAskSlots];
    int askCount;
    {
      std::lock_guard<std::mutex> hold(gLock);
      // The queue is emptied in the same hold that copies it, so no ask is lost or served twice.
      // The asks are then carried out in the order they were queued, and the last one for a
      // contact decides.
      askCount = gContactAskCount;
      std::memcpy(asks, gContactAsks, sizeof(HostMeshContactAsk) * static_cast<size_t>(askCount));
      gContactAskCount = 0;
    }
    for (int i = 0; i < askCount; ++i)
      node->SetSaved(asks[i].key, asks[i].name, asks[i].saved != 0);
    // 10.
    node->CheckSends();
    node->loop();
    // 11.
    RefreshStatus(*node, *manager, recoveries);
    // 12.
    int64_t now = HostMeshSteadyMillis();
    if (advertAsked || now >= advertDue) {
      SendAdvert(*node);
      // Any advert restarts the interval, asked for or not: one asked for 4 minutes after the last
      // moves the next regular one to 10 minutes after itself.
      advertDue = now + kAdvertInterval;
    }
    // 13.
    if (gContactsChanged && now - gContactsChangedAt >= kContactsSaveDelay) {
      // The wait gathers a burst of changes into one write. Clearing the flag before the save is
      // enough even if the save fails, since SaveBlobChecked keeps the bytes for the next passes.
      gContactsChanged = false;
      static uint8_t blob[kContactsBlobSize];
      size_t size = node->WriteContactsBlob(blob);
      SaveBlobChecked("contacts", blob, size);
    }
    // 14.
    std::unique_lock<std::mutex> hold(gLock);
    // Paces the loop at no more than about 200 passes a second unless gWake is notified. The wait
    // releases gLock, which lets the interface in to queue its requests.
    gWake.wait_for(hold, kPassWait);
  }
}
