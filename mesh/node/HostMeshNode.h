// The node's inside: the chat mesh made concrete for the host (HostMeshNode), the clocks, random source
// and duplicate table it is built over, the settings record with its presets, and the process-wide
// state that the mesh thread shares with the interface. Items of that state marked "mutex" are touched
// only while gLock is held; the rest belong to the mesh thread, or are atomics. Nothing here throws.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "mesh/lib/BaseChatMesh.h"
#include "mesh/node/HostMesh.h"

// --- Clocks, random source, duplicate table ---

// Steady-clock milliseconds. Tests move this clock on with HostMeshSkipClock so that timers of seconds
// and minutes run out at once; nothing else does.
int64_t HostMeshSteadyMillis();
void HostMeshSkipClock(int64_t milliseconds);

// The node time: the host's wall clock from 1,700,000,000 on, else the base plus the whole seconds
// since the base was set. The wall clock is a parameter so that tests can set it back.
class HostRTC : public mesh::RTCClock {
 public:
  static constexpr uint32_t kTrustedWallClock = 1700000000;
  static constexpr uint32_t kDefaultBase = 1715770351;
  explicit HostRTC(int64_t (*wallClock)() = nullptr);
  uint32_t getCurrentTime() override;
  void setCurrentTime(uint32_t seconds) override;

 private:
  int64_t (*wallClock_)();
  std::atomic<uint32_t> baseSeconds_;
  std::atomic<int64_t> baseMillis_;
};

class HostMillis : public mesh::MillisecondClock {
 public:
  unsigned long getMillis() override;
};

class HostRNG : public mesh::RNG {
 public:
  void random(uint8_t* dest, size_t length) override;
};

// The seen table: a ring of 160 packet hashes, the oldest overwritten first.
class SimpleMeshTables : public mesh::MeshTables {
 public:
  static constexpr int kHashCount = 160;
  bool wasSeen(const mesh::Packet* packet) override;
  void markSeen(const mesh::Packet* packet) override;
  void clear(const mesh::Packet* packet) override;
  uint32_t directDups = 0;
  uint32_t floodDups = 0;

 private:
  uint8_t hashes_[kHashCount][mesh::kPacketHashSize] = {};
  int32_t nextIndex_ = 0;
};

// --- Settings ---

struct HostMeshSettings {
  uint32_t version;
  char name[32];
  int32_t reserved;
  HostMeshRadioSettings radio;
};

struct HostMeshPreset {
  const char* name;
  float frequency;
  float bandwidth;
  uint32_t spreadingFactor;
  uint32_t codingRate;
  uint32_t pathHashSize;
};

constexpr int kPresetCount = 26;
constexpr int kBandwidthCount = 10;
extern const HostMeshPreset kPresets[kPresetCount];
extern const float kBandwidths[kBandwidthCount];

bool RadioSettingsValid(const HostMeshRadioSettings& settings);
// The first preset matching the settings (transmit power not compared), or -1.
int MatchingPreset(const HostMeshRadioSettings& settings);
const char* RegionNameOf(const HostMeshRadioSettings& settings);  // a preset's name, or "Custom"

// --- Text helpers ---

// The cutting rule: at most `limit` bytes of `text` (read no further than `available` bytes), cut so
// that no UTF-8 character is split; the kept length.
size_t CutLength(const char* text, size_t limit, size_t available = SIZE_MAX);
// Copies `text` cut by the rule into `dest`, which holds limit + 1 bytes, and terminates it.
void CopyCut(char* dest, const char* text, size_t limit, size_t available = SIZE_MAX);
void HexOf(char* dest, const uint8_t* bytes, size_t length);  // upper case, terminated
int HexValue(char c);                                         // -1 when not a hex digit
// Exactly `2 * length` hex digits followed by the NUL, decoded into `out`.
bool DecodeHexKey(const char* text, uint8_t* out, size_t length);

// --- Shared records ---

struct HostMeshChannelEntry {
  char name[32];
  uint8_t key[32];
  uint32_t keyLength;
};

struct HostMeshSend {
  uint64_t id;
  uint32_t state;
  uint8_t isChannel;
  char channel[32];
  uint8_t key[32];
  char text[161];
  int32_t attempts;
  uint32_t timestamp;
  uint32_t expectedAck;
  int64_t retryAt;
};

struct HostMeshContactAsk {
  uint8_t key[32];
  char name[32];
  uint8_t saved;
};

constexpr int kChannelSlots = 8;
constexpr int kMirrorSize = 64;
constexpr int kMessageRing = 32;
constexpr int kSendSlots = 32;
constexpr int kContactAskSlots = 64;
constexpr int kKeptContacts = 64;

class HostMeshNode;

// --- Shared state ---

extern std::mutex gLock;
extern std::condition_variable gWake;
extern const HostMeshPlatform* gPlatform;  // mesh thread
extern HostMeshNode* gNode;                // mesh thread
extern HostRTC gRTC;
extern HostMillis gMillis;
extern HostRNG gRNG;
extern SimpleMeshTables gTables;
extern HostMeshSettings gSettings;  // mesh thread

extern HostMeshStatusInfo gStatus;  // mutex
extern HostMeshChannelEntry gChannels[kChannelSlots];
extern long gChannelCount;
extern char gNameWanted[32];
extern HostMeshRadioSettings gRadioWanted;
extern bool gAdvertAsked, gNameAsked, gRadioAsked, gChannelsChanged;
extern bool gHasLocation;
extern double gLatitude, gLongitude;
extern HostMeshContactAsk gContactAsks[kContactAskSlots];
extern int gContactAskCount;
extern HostMeshContact gContacts[kMirrorSize];
extern long gContactCount;
extern HostMeshMessage gMessages[kMessageRing];
extern int gMessageCount, gMessageHead;
extern HostMeshSend gSends[kSendSlots];
extern uint64_t gNextSendId;
extern uint8_t gMismatched[256];
extern int gMismatchedLength;
extern uint8_t gUnreadable[256];
extern int gUnreadableLength;

extern bool gContactsChanged;  // mesh thread
extern int64_t gContactsChangedAt;
extern uint32_t gContactsSignature;
extern uint8_t gLastRaw[256];
extern int gLastRawLength;

extern std::atomic<bool> gStarted, gWillRun, gTraceRx, gPowered, gWakeAsked, gSleepAsked;
extern std::atomic<bool (*)(bool)> gPowerSwitch;
extern std::atomic<void (*)(void*, unsigned long)> gRandomSource;

// A message into the ring (under gLock), the oldest dropped when it is full.
void RecordMessage(const char* key, const char* name, const char* channel, const char* text, uint32_t sentAt);

// The kept-contact list as the "contacts" blob stores it.
constexpr uint32_t kContactsMagic = 0x04D43432;
constexpr size_t kKeptContactSize = 88;
constexpr size_t kContactsBlobSize = 8 + kKeptContactSize * kKeptContacts;

// The "channels" blob.
constexpr uint32_t kChannelsMagic = 0x4D434831;
constexpr size_t kChannelEntrySize = 68;
constexpr size_t kChannelsBlobSize = 8 + kChannelEntrySize * kChannelSlots;  // 552: room for one entry more

// Saves a blob and reads it back; false (and a "[mesh] " line on standard error the first time in a row)
// when what comes back differs. Mesh thread only.
bool SaveBlobChecked(const char* name, const void* bytes, size_t size);

class HostMeshNode : public BaseChatMesh {
 public:
  HostMeshNode(mesh::Radio& radio, mesh::MillisecondClock& ms, mesh::RNG& rng, mesh::RTCClock& rtc,
               mesh::PacketManager& mgr, mesh::MeshTables& tables)
      : BaseChatMesh(radio, ms, rng, rtc, mgr, tables) {}

  void CheckSends();
  void Mirror();
  uint32_t Signature();
  void SetSaved(const uint8_t key[32], const char* name, bool saved);
  void LoadContacts();
  void ApplyChannels();
  int ChannelIndex(const char* name);
  // Mirror, then note a change of the contact set for the save 10 s later.
  void NoteContactChange();
  // The kept-contact list in the blob's form; its length in bytes.
  size_t WriteContactsBlob(uint8_t* blob);

 protected:
  void logRxRaw(float snr, float rssi, const uint8_t* raw, int length) override;
  void logRx(mesh::Packet* packet, int length, float score) override;
  bool allowPacketForward(const mesh::Packet*) override { return false; }
  bool shouldOverwriteWhenFull() const override { return true; }
  void onDiscoveredContact(ContactInfo& contact, bool isNew, uint8_t pathLength,
                           const uint8_t* path) override;
  ContactInfo* processAck(const uint8_t* data) override;
  void onContactPathUpdated(const ContactInfo& contact) override;
  void onMessageRecv(const ContactInfo& from, mesh::Packet* packet, uint32_t timestamp,
                     const char* text) override;
  void onCommandDataRecv(const ContactInfo&, mesh::Packet*, uint32_t, const char*) override {}
  void onSignedMessageRecv(const ContactInfo& from, mesh::Packet* packet, uint32_t timestamp,
                           const uint8_t* prefix, const char* text) override;
  uint32_t calcFloodTimeoutMillisFor(uint32_t airtime) const override;
  uint32_t calcDirectTimeoutMillisFor(uint32_t airtime, uint8_t pathLength) const override;
  void onSendTimeout() override {}
  void onChannelMessageRecv(const mesh::GroupChannel& channel, mesh::Packet* packet, uint32_t timestamp,
                            const char* text) override;
  uint8_t onContactRequest(const ContactInfo&, uint32_t, const uint8_t*, uint8_t, uint8_t*) override {
    return 0;
  }
  void onContactResponse(const ContactInfo&, const uint8_t*, uint8_t) override {}
  void sendFloodScoped(const ContactInfo& recipient, mesh::Packet* packet, uint32_t delay) override;
  void sendFloodScoped(const mesh::GroupChannel& channel, mesh::Packet* packet, uint32_t delay) override;
};
