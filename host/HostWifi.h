// Wi-Fi for scripts: the embedding host installs a provider of five operations; without one, a fake
// provider with three networks of its own can be switched on by VELTOR_FAKE_WIFI. The script functions
// turn the provider's records into frames. Everything here runs on the script thread: the provider is
// read without a lock, and the host installs it before scripts run or from that same thread.
#pragma once

#include <cstdint>

#include "objects/Ref.h"

class RefVar;

constexpr long kHostWifiNameSize = 33;      // up to 32 bytes and a NUL
constexpr long kHostWifiPasswordSize = 65;  // up to 64 bytes and a NUL
constexpr long kHostWifiScanRoom = 24;
constexpr long kHostWifiKnownRoom = 16;

struct HostWifiNetwork {
  char ssid[kHostWifiNameSize];
  int64_t rssi;    // dBm
  uint8_t secure;  // needs a password
  uint8_t known;   // among the remembered networks
};

// States of HostWifiStatusInfo::state.
constexpr int32_t kHostWifiOff = 0;
constexpr int32_t kHostWifiSearching = 1;
constexpr int32_t kHostWifiConnecting = 2;
constexpr int32_t kHostWifiConnected = 3;

struct HostWifiStatusInfo {
  int32_t state;
  char ssid[kHostWifiNameSize];  // empty when none
  uint64_t address;              // IPv4 in host order, 0 when none
  int64_t rssi;                  // dBm, 0 when there is no figure
};

// A provider writes at most `capacity` entries and answers how many it wrote (negative on failure).
struct HostWifiProvider {
  long (*scan)(HostWifiNetwork* networks, long capacity);
  long (*known)(char (*names)[kHostWifiNameSize], long capacity);
  bool (*remember)(const char* name, const char* password);
  bool (*forget)(const char* name);
  void (*status)(HostWifiStatusInfo* info);
};

// Installs the provider (null removes it); the host keeps it alive while installed.
void HostWifiSetProvider(const HostWifiProvider* provider);
const HostWifiProvider* HostWifiCurrentProvider();
// The built-in fake provider.
const HostWifiProvider* HostWifiFakeProvider();

// Reads VELTOR_FAKE_WIFI (once a process) and defines the six Wi-Fi functions.
void HostRegisterWifiFunctions();

Ref FHostWifiAvailable(const RefVar& receiver);
Ref FHostWifiScan(const RefVar& receiver);
Ref FHostWifiKnown(const RefVar& receiver);
Ref FHostWifiRemember(const RefVar& receiver, const RefVar& name, const RefVar& password);
Ref FHostWifiForget(const RefVar& receiver, const RefVar& name);
Ref FHostWifiStatus(const RefVar& receiver);
