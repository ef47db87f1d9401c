// The Wi-Fi provider, the fake one, and the six script functions over them. Names and passwords go to
// the provider in the system's 8-bit encoding; names come back with each byte widened to a character.
// Whatever a provider answers, the functions read no more than the room they gave it.
#include "host/HostWifi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/CharEncoding.h"
#include "base/UnicodeText.h"
#include "host/HostFunctionFrames.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace host_wifi {

// Turns calls from scripts into calls on one installed table of Wi-Fi operations, and the plain C
// records it fills back into script objects. gProvider is the shared switch: while it is null,
// each of the script functions answers nil. Registration binds the functions by name and may
// install the built-in table, whose remembered names live only in this process's memory. In that
// table scan and status both derive their answers from the remembered names, so remembering or
// forgetting one shows in the next call.
constexpr unsigned long kSystemEncoding = 1;
constexpr long kFakeKnownLimit = 8;
constexpr uint64_t kFakeAddress = (10u << 24) | 42u;  // 10.0.0.42

const HostWifiProvider* gProvider = nullptr;

struct FakeNetwork {
  const char* name;
  int64_t rssi;
  bool secure;
};
constexpr FakeNetwork kFakeSeen[] = {
    {"Veltor Lab", -42, true}, {"Coffee Shop", -61, false}, {"Upstairs", -74, true}};

// Only the first gFakeKnownCount rows count, in the order the names were remembered; rows beyond
// hold leftovers.
char gFakeKnown[kFakeKnownLimit][kHostWifiNameSize];
long gFakeKnownCount = 0;

long FindFakeKnown(const char* name) {
  for (long i = 0; i < gFakeKnownCount; ++i)
    if (std::strcmp(gFakeKnown[i], name) == 0) return i;
  return -1;
}

void CopyName(char* out, const char* name) {
  const size_t length = strnlen(name, kHostWifiNameSize - 1);
  std::memcpy(out, name, length);
  out[length] = '\0';
}

long FakeScan(HostWifiNetwork* networks, long capacity) {
  if (capacity < 1) return 0;
  // With the script function's room of 24 this gives all 3 networks; a smaller capacity cuts the
  // list from the end.
  const long count = std::min<long>(capacity, std::size(kFakeSeen));
  for (long i = 0; i < count; ++i) {
    CopyName(networks[i].ssid, kFakeSeen[i].name);
    networks[i].rssi = kFakeSeen[i].rssi;
    networks[i].secure = kFakeSeen[i].secure ? 1 : 0;
    networks[i].known = FindFakeKnown(kFakeSeen[i].name) >= 0 ? 1 : 0;
  }
  return count;
}

long FakeKnown(char (*names)[kHostWifiNameSize], long capacity) {
  // std::clamp needs its lower bound not above the upper one, so a negative capacity is raised to
  // 0 first.
  const long count = std::clamp(gFakeKnownCount, 0L, std::max(capacity, 0L));
  for (long i = 0; i < count; ++i)
    std::memcpy(names[i], gFakeKnown[i], kHostWifiNameSize);
  return count;
}

// The password is ignored: any password is accepted. The duplicate check comes before the full
// check, so remembering a known name still succeeds when all 8 rows are taken.
bool FakeRemember(const char* name, const char*) {
  if (FindFakeKnown(name) >= 0) return true;
  if (gFakeKnownCount == kFakeKnownLimit) return false;
  CopyName(gFakeKnown[gFakeKnownCount++], name);
  return true;
}

bool FakeForget(const char* name) {
  const long found = FindFakeKnown(name);
  if (found < 0) return false;
  // Closes the gap while keeping the order: forgetting row 0 of 3 copies row 1 to 0 and row 2 to
  // 1, then the count drops to 2.
  for (long i = found; i + 1 < gFakeKnownCount; ++i)
    std::memcpy(gFakeKnown[i], gFakeKnown[i + 1], kHostWifiNameSize);
  --gFakeKnownCount;
  return true;
}

void FakeStatus(HostWifiStatusInfo* info) {
  info->state = kHostWifiSearching;
  info->ssid[0] = '\0';
  info->address = 0;
  info->rssi = 0;
  // The table's order decides, not the order of remembering: with "Upstairs" remembered first and
  // "Coffee Shop" second, the answer is "Coffee Shop" at -61. A remembered name that is not in the
  // table leaves the state at searching.
  for (const FakeNetwork& network : kFakeSeen) {
    if (FindFakeKnown(network.name) < 0) continue;
    info->state = kHostWifiConnected;
    CopyName(info->ssid, network.name);
    info->address = kFakeAddress;
    info->rssi = network.rssi;
    return;
  }
}

constexpr HostWifiProvider gFakeProvider = {FakeScan, FakeKnown, FakeRemember, FakeForget, FakeStatus};

// The text of a string object in the system's 8-bit encoding, at most size - 1 characters; an empty
// text for anything but a string.
void EightBitOf(const RefVar& object, char* out, long size) {
  out[0] = '\0';
  if (!IsString(object)) return;
  const UniChar* characters = GetCString(object);
  // One place is kept for the NUL: a 40-character name with size 33 gives 32 characters, and the
  // NUL lands at out[32].
  const long count = std::min(Ustrlen(characters), size - 1);
  ConvertFromUnicode(characters, out, kSystemEncoding, count);
  out[count] = '\0';
}

// A name of at most 32 bytes, NUL or not, as a string of widened bytes.
Ref NameString(const char* name) {
  char copy[kHostWifiNameSize];
  // Copies a fixed 32 bytes whatever the name's length, so the source must have that many
  // readable. The added NUL ends a name that a provider left unterminated.
  std::memcpy(copy, name, kHostWifiNameSize - 1);
  copy[kHostWifiNameSize - 1] = '\0';
  return MakeString(copy);
}

Ref TrueOrNil(bool value) {
  return value ? TRUEREF : NILREF;
}

// Indexed by HostWifiStatusInfo::state, so the order must follow the kHostWifi constants, from off
// at 0 to connected at 3.
constexpr const char* kStates[] = {"off", "searching", "connecting", "connected"};

}  // namespace host_wifi

using namespace host_wifi;

void HostWifiSetProvider(const HostWifiProvider* provider) {
  gProvider = provider;
}

const HostWifiProvider* HostWifiCurrentProvider() {
  return gProvider;
}

const HostWifiProvider* HostWifiFakeProvider() {
  return &gFakeProvider;
}

Ref FHostWifiAvailable(const RefVar&) {
  return TrueOrNil(gProvider != nullptr);
}

Ref FHostWifiScan(const RefVar&) {
  if (gProvider == nullptr) return NILREF;
  // Static, so the buffer is shared by all calls and stays off the stack; overlapping calls would
  // overwrite each other's records.
  static HostWifiNetwork networks[kHostWifiScanRoom];
  const long found = gProvider->scan(networks, kHostWifiScanRoom);
  // A failed scan answers nil, which a script can tell from the empty array of a scan that found
  // nothing.
  if (found < 0) return NILREF;
  const long count = std::min(found, kHostWifiScanRoom);
  RefVar list(MakeArray(count));
  for (long i = 0; i < count; ++i) {
    RefVar frame(AllocateFrame());
    HostSetSlot(frame, "ssid", RefVar(NameString(networks[i].ssid)));
    HostSetSlot(frame, "rssi", RefVar(MAKEINT(networks[i].rssi)));
    HostSetSlot(frame, "secure", RefVar(TrueOrNil(networks[i].secure != 0)));
    HostSetSlot(frame, "known", RefVar(TrueOrNil(networks[i].known != 0)));
    SetArraySlotRef(list.Get(), i, frame.Get());
  }
  return list.Get();
}

Ref FHostWifiKnown(const RefVar&) {
  if (gProvider == nullptr) return NILREF;
  static char names[kHostWifiKnownRoom][kHostWifiNameSize];
  const long found = gProvider->known(names, kHostWifiKnownRoom);
  // Unlike a scan, a negative answer here becomes 0 and gives an empty array, not nil.
  const long count = std::clamp(found, 0L, kHostWifiKnownRoom);
  RefVar list(MakeArray(count));
  for (long i = 0; i < count; ++i) {
    RefVar name(NameString(names[i]));
    SetArraySlotRef(list.Get(), i, name.Get());
  }
  return list.Get();
}

Ref FHostWifiRemember(const RefVar&, const RefVar& name, const RefVar& password) {
  if (gProvider == nullptr) return NILREF;
  char nameText[kHostWifiNameSize];
  char passwordText[kHostWifiPasswordSize];
  EightBitOf(name, nameText, sizeof nameText);
  EightBitOf(password, passwordText, sizeof passwordText);
  // Catches both an empty name and a name that is not a string, since EightBitOf leaves either
  // empty. An empty password is passed on.
  if (nameText[0] == '\0') return NILREF;
  return TrueOrNil(gProvider->remember(nameText, passwordText));
}

Ref FHostWifiForget(const RefVar&, const RefVar& name) {
  if (gProvider == nullptr) return NILREF;
  char nameText[kHostWifiNameSize];
  EightBitOf(name, nameText, sizeof nameText);
  // An empty name is not stopped here as it is in FHostWifiRemember; the provider decides the
  // answer.
  return TrueOrNil(gProvider->forget(nameText));
}

Ref FHostWifiStatus(const RefVar&) {
  if (gProvider == nullptr) return NILREF;
  HostWifiStatusInfo info;
  // Fields the provider leaves alone then read as state "off", nil ssid, nil address and rssi 0.
  std::memset(&info, 0, sizeof info);
  gProvider->status(&info);
  RefVar frame(AllocateFrame());
  // A state outside the table (the host's value) is no state at all.
  const bool known = info.state >= 0 && info.state < static_cast<int32_t>(std::size(kStates));
  HostSetSlot(frame, "state", RefVar(known ? Intern(kStates[info.state]) : NILREF));
  HostSetSlot(frame, "ssid", RefVar(info.ssid[0] == '\0' ? NILREF : NameString(info.ssid)));
  RefVar address(NILREF);
  if (info.address != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu",
                  static_cast<unsigned long>((info.address >> 24) & 0xFF),
                  static_cast<unsigned long>((info.address >> 16) & 0xFF),
                  static_cast<unsigned long>((info.address >> 8) & 0xFF),
                  static_cast<unsigned long>(info.address & 0xFF));
    address = MakeString(text);
  }
  HostSetSlot(frame, "address", address);
  HostSetSlot(frame, "rssi", RefVar(MAKEINT(info.rssi)));
  return frame.Get();
}

void HostRegisterWifiFunctions() {
  static bool environmentRead = false;
  if (!environmentRead) {
    environmentRead = true;
    const char* fake = std::getenv("VELTOR_FAKE_WIFI");
    // A provider the host installed earlier wins. Only the first character is tested: "0" or an
    // empty value leaves the fake off, while "1" and even "no" switch it on.
    if (gProvider == nullptr && fake != nullptr && fake[0] != '\0' && fake[0] != '0')
      gProvider = &gFakeProvider;
  }
  // The last argument matches the number of parameters after the receiver. The cast to void* hides
  // the signature from the compiler, so a changed parameter list must be changed here by hand.
  HostDefineFunction("HostWifiAvailable", reinterpret_cast<void*>(FHostWifiAvailable), 0);
  HostDefineFunction("HostWifiScan", reinterpret_cast<void*>(FHostWifiScan), 0);
  HostDefineFunction("HostWifiKnown", reinterpret_cast<void*>(FHostWifiKnown), 0);
  HostDefineFunction("HostWifiRemember", reinterpret_cast<void*>(FHostWifiRemember), 2);
  HostDefineFunction("HostWifiForget", reinterpret_cast<void*>(FHostWifiForget), 1);
  HostDefineFunction("HostWifiStatus", reinterpret_cast<void*>(FHostWifiStatus), 0);
}
