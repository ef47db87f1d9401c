// The host mesh node as the embedding host and the script functions see it: the platform record the
// host fills, the records that cross the interface, and the plain functions that read the node's state
// or queue requests for its thread. None of these functions throws or logs; each reports failure by its
// result. Callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mesh {
class Radio;
}

// Radio settings, in the order the interface carries them.
struct HostMeshRadioSettings {
  float frequency;           // MHz, 150 to 960
  float bandwidth;           // kHz, one of kBandwidths within 0.01
  uint32_t spreadingFactor;  // 5 to 12
  uint32_t codingRate;       // 5 to 8
  int32_t txPower;           // dBm, -9 to 22
  uint32_t pathHashSize;     // bytes per hop hash, 1 to 3
};

// Filled by the embedding host and read-only to the node. Every callback gets `context` first.
// `radio`, `startRadio`, `stopRadio`, `loadBlob` and `saveBlob` are required; the rest may be null.
struct HostMeshPlatform {
  void* context;
  mesh::Radio* radio;
  int (*startRadio)(void* context, const HostMeshRadioSettings* settings);  // nonzero on success
  void (*stopRadio)(void* context);
  // On entry *size is the buffer's capacity; on success fills the buffer, sets *size and answers 1.
  int (*loadBlob)(void* context, const char* name, void* buffer, size_t* size);
  void (*saveBlob)(void* context, const char* name, const void* buffer, size_t size);
  const char* defaultName;  // null: "Veltor"
  long (*radioErrorCount)(void* context);
  long (*radioRecoveryCount)(void* context);
  long (*radioIdleRestartCount)(void* context, long* idleMs);
  long (*frequencyError)(void* context);
  int (*rereadCheck)(void* context, const uint8_t* raw, int length, int* offset);
};

// Status states.
constexpr uint32_t kMeshUnknown = 0;
constexpr uint32_t kMeshStarting = 1;
constexpr uint32_t kMeshOn = 2;
constexpr uint32_t kMeshOff = 3;

struct HostMeshStatusInfo {
  uint32_t state;
  char name[32];
  char id[65];
  char region[32];
  HostMeshRadioSettings radio;
  uint64_t contacts;
  uint64_t received;
  uint64_t sent;
  uint64_t packetsHeard;
  uint64_t packetsSent;
  uint64_t heard[16];
  uint64_t channelKnown;
  uint64_t channelUnknown;
  uint64_t channelMismatched;
  int32_t lastUnknownHash;
  int64_t radioErrors;
  int64_t radioRecoveries;
  int64_t radioIdleRestarts;
  int64_t radioIdleMs;
  uint32_t errFlags;
  int32_t noiseFloor;
  uint64_t rawPackets;
  uint64_t rawDropped;
  int32_t lastDroppedHeader;
  int32_t poolFree;
  int64_t lastFreqError;
  uint64_t rereads;
  uint64_t rereadDiffers;
  int32_t lastRereadOffset;
  uint8_t locationValid;
  double latitude;
  double longitude;
  float lastRssi;
  float lastSnr;
};

struct HostMeshContact {
  char key[65];
  char name[32];
  uint32_t kind;  // 0 none, 1 chat, 2 repeater, 3 room, 4 sensor
  int32_t hops;   // -1: no path known
  uint32_t heard;
  uint8_t saved;
};

struct HostMeshMessage {
  char key[65];  // empty for channel messages
  char name[32];
  char channel[32];  // empty for direct messages
  char text[192];
  uint32_t sentAt;
  uint32_t receivedAt;
  uint32_t takenAt;
};

struct HostMeshChannel {
  char name[32];
  char secret[65];  // the key as 32 or 64 hex digits
};

// Send states.
constexpr uint32_t kSendBusy = 1;
constexpr uint32_t kSendSent = 2;
constexpr uint32_t kSendDelivered = 3;
constexpr uint32_t kSendFailed = 4;

// Results of HostMeshJoinChannel.
constexpr int kJoinDone = 0;
constexpr int kJoinBadName = 1;
constexpr int kJoinBadSecret = 2;
constexpr int kJoinTableFull = 3;
constexpr int kJoinAlreadyJoined = 4;
constexpr int kJoinNotRunning = 5;

// Runs the node on the calling thread; never returns.
[[noreturn]] void HostMeshRun(const HostMeshPlatform* platform);

void HostMeshWillRun();
bool HostMeshStarted();
void HostMeshGetStatus(HostMeshStatusInfo* out);
long HostMeshGetContacts(HostMeshContact* out, long max);
bool HostMeshNextMessage(HostMeshMessage* out);
uint64_t HostMeshSendText(const char* key, const char* text);
uint64_t HostMeshSendChannelText(const char* channel, const char* text);
int HostMeshGetSendState(long id);
long HostMeshLastMismatched(char* out, long size);
long HostMeshLastUnreadable(char* out, long size);
void HostMeshSetLocation(bool valid, double latitude, double longitude);
void HostMeshTraceRx(bool on);
long HostMeshGetChannels(HostMeshChannel* out, long max);
int HostMeshJoinChannel(const char* name, const char* secret);
bool HostMeshLeaveChannel(const char* name);
bool HostMeshSetSaved(const char* key, const char* name, bool saved);
bool HostMeshAdvertise();
bool HostMeshSetName(const char* name);
long HostMeshRegionCount();
const char* HostMeshRegionName(long index);
bool HostMeshRegionSettings(long index, HostMeshRadioSettings* out);
long HostMeshRegion();
bool HostMeshSetRegion(long index);
void HostMeshGetRadio(HostMeshRadioSettings* out);
bool HostMeshSetRadio(const HostMeshRadioSettings* settings);
long HostMeshBandwidthCount();
float HostMeshBandwidth(long index);
void HostMeshSetPowerSwitch(bool (*powerSwitch)(bool on), bool powered);
bool HostMeshPowerSwitchable();
bool HostMeshPowered();
bool HostMeshSetPower(bool on);
void HostMeshSetRandomSource(void (*source)(void* buffer, unsigned long length));

// The random bytes the mesh's cryptography draws; under this plain name for the host's code.
extern "C" void HostMeshRandom(uint8_t* buffer, size_t length);

// A channel secret (32 or 64 hex digits, or 24 or 44 characters of Base64 in either alphabet) as key
// bytes in `out` (32 bytes of room); answers 16 or 32, or 0 when the text is no secret.
int SecretOf(const char* text, uint8_t* out);
