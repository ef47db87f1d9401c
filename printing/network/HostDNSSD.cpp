// Printer discovery by DNS-SD: a browse for "_ipp._tcp.local" over multicast DNS on an IPv4 datagram
// socket of its own, in three phases (PTR, then SRV and TXT, then A), and the found list it fills. Every
// datagram is read through bounds checks against its length: a malformed one is dropped from the point
// where it stops making sense. The query state is one fixed block; nothing is allocated per answer.
#include "printing/network/HostDNSSD.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr int kMaxFound = 64;
constexpr int kMaxInstances = 32;
constexpr int kMaxHosts = 32;
constexpr int kMaxQuestions = 64;
constexpr int kMaxInterfaces = 16;
constexpr size_t kPacketLimit = 1496;
constexpr size_t kReceiveBytes = 9000;
constexpr size_t kNameBytes = 256;
constexpr size_t kMaxNameLength = 255;
constexpr int kMaxPointers = 32;
constexpr size_t kMaxEntryLength = 511;
constexpr uint16_t kQueryId = 0x004E;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypePTR = 12;
constexpr uint16_t kTypeTXT = 16;
constexpr uint16_t kTypeSRV = 33;
constexpr uint16_t kClassIN = 1;
constexpr uint16_t kMDNSPort = 5353;
constexpr char kMDNSGroup[] = "224.0.0.251";
constexpr char kServiceType[] = "_ipp._tcp.local";
constexpr char kInstanceSuffix[] = "._ipp._tcp.local";  // 16 characters
constexpr int kSecondSendMs = 300;
constexpr int kReceiveWaitMs = 100;
constexpr long kResolveStepMs = 50;

struct SInstance {
  char name[kNameBytes];
  char target[kNameBytes];
  unsigned port;
  char resource[128];
  char pdl[512];
  bool hasSRV;
  bool hasTXT;
  uint32_t source;  // as received (network order in memory); 0: none yet
};

struct SHost {
  char name[kNameBytes];
  uint32_t address;  // as received
};

struct SQuestion {
  char name[kNameBytes];
  uint16_t type;
};

struct SQueryState {
  SInstance instances[kMaxInstances];
  int instanceCount;
  SHost hosts[kMaxHosts];
  int hostCount;
  SQuestion questions[kMaxQuestions];
  int questionCount;
  uint8_t packet[kPacketLimit];
  uint8_t receive[kReceiveBytes];
};

// ----- The found list, under the list lock -----

std::mutex gListLock;
HostDNSSDPrinter gFound[kMaxFound];
int gCount = 0;
bool gBusy = false;
bool gListChosen = false;
std::string gListText;
bool gHasListText = false;

std::atomic<HostDNSSDAnswerTap> gAnswerTap{nullptr};

// Holds the query state for the whole of a network query, so queries never overlap.
std::mutex gQueryLock;
SQueryState gQueryState;

void CopyCut(char* out, size_t capacity, const char* from, size_t length) {
  const size_t n = length < capacity - 1 ? length : capacity - 1;
  std::memcpy(out, from, n);
  out[n] = '\0';
}

// Appends unless a record of that name is listed or the list is full. The caller holds the list lock.
void AppendLocked(const HostDNSSDPrinter& printer) {
  if (gCount >= kMaxFound) return;
  for (int k = 0; k < gCount; ++k)
    if (std::strcmp(gFound[k].name, printer.name) == 0) return;
  gFound[gCount++] = printer;
}

void SetFlags(HostDNSSDPrinter& printer, const char* pdl) {
  printer.postScript = std::strstr(pdl, "ps") != nullptr ? 1 : 0;
  printer.pcl = std::strstr(pdl, "pcl") != nullptr ? 1 : 0;
}

// The list text's entries: name|uri|pdl separated by ";", each read as at most 511 characters.
void ReadListText(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    size_t length = end - at;
    size_t next = end + 1;
    if (length > kMaxEntryLength) {
      // The rest up to the next ";" is read as the next entry.
      length = kMaxEntryLength;
      next = at + kMaxEntryLength;
    }
    const std::string entry = text.substr(at, length);
    at = next;
    const size_t bar = entry.find('|');
    if (bar == std::string::npos) continue;
    HostDNSSDPrinter printer{};
    CopyCut(printer.name, sizeof printer.name, entry.data(), bar);
    const size_t second = entry.find('|', bar + 1);
    const size_t uriEnd = second == std::string::npos ? entry.size() : second;
    CopyCut(printer.uri, sizeof printer.uri, entry.data() + bar + 1, uriEnd - bar - 1);
    if (second != std::string::npos) SetFlags(printer, entry.c_str() + second + 1);
    std::lock_guard<std::mutex> lock(gListLock);
    AppendLocked(printer);
  }
}

// ----- Names -----

uint16_t Read16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Reads the name at offset into out (at most 255 characters, dots and backslashes inside labels
// escaped with a backslash). after: the position after the first pointer or the terminating zero.
bool ReadName(const uint8_t* packet, size_t length, size_t offset, char (&out)[kNameBytes], size_t* after) {
  size_t position = offset;
  size_t written = 0;
  int pointers = 0;
  bool jumped = false;
  size_t next = 0;
  auto put = [&](char c) {
    if (written < kMaxNameLength) out[written++] = c;
  };
  for (;;) {
    if (position >= length) return false;
    const uint8_t byte = packet[position];
    if ((byte & 0xC0) == 0xC0) {
      if (position + 1 >= length) return false;
      if (++pointers > kMaxPointers) return false;
      if (!jumped) {
        next = position + 2;
        jumped = true;
      }
      position = (static_cast<size_t>(byte & 0x3F) << 8) | packet[position + 1];
      continue;
    }
    if ((byte & 0xC0) != 0) return false;
    if (byte == 0) {
      if (!jumped) next = position + 1;
      break;
    }
    if (uint64_t{position} + 1 + byte > length) return false;
    if (written > 0) put('.');
    for (size_t k = 0; k < byte; ++k) {
      const char c = static_cast<char>(packet[position + 1 + k]);
      if (c == '.' || c == '\\') put('\\');
      put(c);
    }
    position += 1 + byte;
  }
  out[written] = '\0';
  *after = next;
  return true;
}

bool IsIPPInstance(const char* name) {
  const size_t length = std::strlen(name);
  const size_t suffix = sizeof kInstanceSuffix - 1;
  if (length < 17 || strcasecmp(name + length - suffix, kInstanceSuffix) != 0) return false;
  // The dot before the suffix is escaped when an odd number of backslashes stands before it.
  size_t backslashes = 0;
  for (size_t k = length - suffix; k > 0 && name[k - 1] == '\\'; --k)
    ++backslashes;
  return backslashes % 2 == 0;
}

// ----- The query state -----

SInstance* FindOrAddInstance(SQueryState& state, const char* name) {
  for (int k = 0; k < state.instanceCount; ++k)
    if (strcasecmp(state.instances[k].name, name) == 0) return &state.instances[k];
  if (state.instanceCount >= kMaxInstances) return nullptr;
  SInstance& instance = state.instances[state.instanceCount++];
  instance = SInstance{};
  CopyCut(instance.name, sizeof instance.name, name, std::strlen(name));
  return &instance;
}

bool HostKnown(const SQueryState& state, const char* name) {
  for (int k = 0; k < state.hostCount; ++k)
    if (strcasecmp(state.hosts[k].name, name) == 0) return true;
  return false;
}

void ResetState(SQueryState& state) {
  state.instanceCount = 0;
  state.hostCount = 0;
  state.questionCount = 0;
}

// A response of n bytes from source (as received). Reads stop where the datagram stops making sense.
void TakeAnswer(SQueryState& state, const uint8_t* packet, size_t n, uint32_t source) {
  // DNS header: ID, flags (QR is the top bit), then the question, answer, authority and additional
  // counts, each 16 bits big-endian.
  if (n < 12 || (packet[2] & 0x80) == 0) return;
  const unsigned questions = Read16(packet + 4);
  const unsigned records = unsigned{Read16(packet + 6)} + Read16(packet + 8) + Read16(packet + 10);
  size_t at = 12;
  char name[kNameBytes];
  for (unsigned q = 0; q < questions; ++q) {
    size_t after = 0;
    if (!ReadName(packet, n, at, name, &after)) return;
    if (after + 4 > n) return;
    at = after + 4;
  }
  char owner[kNameBytes];
  char target[kNameBytes];
  for (unsigned r = 0; r < records; ++r) {
    // Each record: owner name, type (2), class (2), TTL (4), data length (2), data.
    size_t after = 0;
    if (!ReadName(packet, n, at, owner, &after)) return;
    if (after + 10 > n) return;
    const uint16_t type = Read16(packet + after);
    const size_t dataLength = Read16(packet + after + 8);
    const size_t data = after + 10;
    if (data + dataLength > n) return;
    at = data + dataLength;
    if (type == kTypePTR) {
      size_t ignored = 0;
      if (strcasecmp(owner, kServiceType) != 0 || !ReadName(packet, n, data, target, &ignored) ||
          !IsIPPInstance(target))
        continue;
      SInstance* instance = FindOrAddInstance(state, target);
      if (instance != nullptr && instance->source == 0) instance->source = source;
    } else if (type == kTypeSRV) {
      // Priority (2), weight (2), port (2), then the target's name.
      if (dataLength <= 6 || !IsIPPInstance(owner)) continue;
      SInstance* instance = FindOrAddInstance(state, owner);
      size_t ignored = 0;
      if (instance == nullptr || !ReadName(packet, n, data + 6, target, &ignored)) continue;
      instance->port = Read16(packet + data + 4);
      CopyCut(instance->target, sizeof instance->target, target, std::strlen(target));
      instance->hasSRV = true;
      if (instance->source == 0) instance->source = source;
    } else if (type == kTypeTXT) {
      if (!IsIPPInstance(owner)) continue;
      SInstance* instance = FindOrAddInstance(state, owner);
      if (instance == nullptr) continue;
      // Strings of a length byte and that many bytes, up to the first that would pass the data's end.
      size_t k = data;
      while (k < data + dataLength) {
        const size_t length = packet[k];
        if (k + 1 + length > data + dataLength) break;
        const char* text = reinterpret_cast<const char*>(packet + k + 1);
        if (length >= 3 && std::memcmp(text, "rp=", 3) == 0)
          CopyCut(instance->resource, sizeof instance->resource, text + 3, length - 3);
        else if (length >= 4 && std::memcmp(text, "pdl=", 4) == 0)
          CopyCut(instance->pdl, sizeof instance->pdl, text + 4, length - 4);
        k += 1 + length;
      }
      instance->hasTXT = true;
    } else if (type == kTypeA) {
      if (dataLength != 4 || HostKnown(state, owner) || state.hostCount >= kMaxHosts) continue;
      SHost& host = state.hosts[state.hostCount++];
      CopyCut(host.name, sizeof host.name, owner, std::strlen(owner));
      std::memcpy(&host.address, packet + data, 4);
    }
  }
}

// The found printers of the instances that have an SRV; answers how many were seen.
int TakePrinters(const SQueryState& state) {
  int seen = 0;
  for (int k = 0; k < state.instanceCount; ++k) {
    const SInstance& instance = state.instances[k];
    if (!instance.hasSRV) continue;
    uint32_t address = instance.source;
    for (int h = 0; h < state.hostCount; ++h)
      if (strcasecmp(state.hosts[h].name, instance.target) == 0) address = state.hosts[h].address;
    if (address == 0) continue;
    HostDNSSDPrinter printer{};
    // The first label, its escapes undone.
    size_t written = 0;
    for (const char* c = instance.name; *c != '\0' && *c != '.'; ++c) {
      if (*c == '\\' && c[1] != '\0') ++c;
      if (written < sizeof printer.name - 1) printer.name[written++] = *c;
    }
    printer.name[written] = '\0';
    uint8_t bytes[4];
    std::memcpy(bytes, &address, 4);
    const char* resource = instance.resource[0] != '\0' ? instance.resource : "ipp/print";
    while (*resource == '/')
      ++resource;
    std::snprintf(printer.uri, sizeof printer.uri, "ipp://%u.%u.%u.%u:%u/%s", bytes[0], bytes[1], bytes[2],
                  bytes[3], instance.port, resource);
    char pdl[512];
    size_t p = 0;
    for (; instance.pdl[p] != '\0' && p < sizeof pdl - 1; ++p)
      pdl[p] = static_cast<char>(std::tolower(static_cast<unsigned char>(instance.pdl[p])));
    pdl[p] = '\0';
    printer.postScript = std::strstr(pdl, "application/postscript") != nullptr ? 1 : 0;
    printer.pcl = std::strstr(pdl, "application/vnd.hp-pcl") != nullptr ? 1 : 0;
    {
      std::lock_guard<std::mutex> lock(gListLock);
      AppendLocked(printer);
    }
    ++seen;
  }
  return seen;
}

// ----- Queries -----

void AddQuestion(SQueryState& state, const char* name, uint16_t type) {
  if (state.questionCount >= kMaxQuestions) return;
  SQuestion& question = state.questions[state.questionCount++];
  CopyCut(question.name, sizeof question.name, name, std::strlen(name));
  question.type = type;
}

// The query packet: header ID 0x004E, flags 0, the question count, three zero counts; each question's
// name as labels (split at unescaped dots), a zero byte, its type and class IN. Answers its length, 0
// when a label passes 63 bytes or the packet 1496.
size_t BuildQuery(SQueryState& state) {
  uint8_t* out = state.packet;
  size_t at = 0;
  auto put = [&](uint8_t byte) {
    if (at >= kPacketLimit) return false;
    out[at++] = byte;
    return true;
  };
  const uint8_t header[12] = {
      kQueryId >> 8, kQueryId & 0xFF, 0, 0, 0, static_cast<uint8_t>(state.questionCount), 0, 0, 0, 0, 0, 0};
  for (uint8_t byte : header)
    put(byte);
  for (int q = 0; q < state.questionCount; ++q) {
    const char* name = state.questions[q].name;
    uint8_t label[64];
    size_t labelLength = 0;
    auto endLabel = [&] {
      if (labelLength == 0) return true;
      if (!put(static_cast<uint8_t>(labelLength))) return false;
      for (size_t k = 0; k < labelLength; ++k)
        if (!put(label[k])) return false;
      labelLength = 0;
      return true;
    };
    for (const char* c = name; *c != '\0'; ++c) {
      if (*c == '.') {
        if (!endLabel()) return 0;
        continue;
      }
      if (*c == '\\' && c[1] != '\0') ++c;
      if (labelLength >= 63) return 0;
      label[labelLength++] = static_cast<uint8_t>(*c);
    }
    if (!endLabel()) return 0;
    const uint16_t type = state.questions[q].type;
    if (!put(0) || !put(type >> 8) || !put(type & 0xFF) || !put(0) || !put(kClassIN)) return 0;
  }
  return at;
}

// The host's IPv4 interfaces that are up and multicast-capable and not loopback, at most 16.
int MulticastInterfaces(in_addr (&list)[kMaxInterfaces]) {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return 0;
  int count = 0;
  for (ifaddrs* entry = all; entry != nullptr && count < kMaxInterfaces; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = entry->ifa_flags;
    if ((flags & IFF_UP) == 0 || (flags & IFF_MULTICAST) == 0 || (flags & IFF_LOOPBACK) != 0) continue;
    list[count++] = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
  }
  freeifaddrs(all);
  return count;
}

using Clock = std::chrono::steady_clock;

// One phase: the query sent at once and again at 300 ms on every listed interface, answers taken for
// t milliseconds from the phase's start.
void Ask(SQueryState& state, int socketFd, long t) {
  if (t <= 0) return;
  const size_t length = BuildQuery(state);
  if (length == 0) return;
  in_addr interfaces[kMaxInterfaces];
  const int interfaceCount = MulticastInterfaces(interfaces);
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(kMDNSPort);
  inet_pton(AF_INET, kMDNSGroup, &destination.sin_addr);
  auto send = [&] {
    if (interfaceCount == 0) {
      sendto(socketFd, state.packet, length, 0, reinterpret_cast<const sockaddr*>(&destination),
             sizeof destination);
      return;
    }
    for (int k = 0; k < interfaceCount; ++k) {
      setsockopt(socketFd, IPPROTO_IP, IP_MULTICAST_IF, &interfaces[k], sizeof interfaces[k]);
      sendto(socketFd, state.packet, length, 0, reinterpret_cast<const sockaddr*>(&destination),
             sizeof destination);
    }
  };
  const Clock::time_point start = Clock::now();
  send();
  bool sentTwice = false;
  for (;;) {
    const long elapsed = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    if (elapsed >= t) break;
    if (!sentTwice && elapsed >= kSecondSendMs) {
      send();
      sentTwice = true;
    }
    pollfd wait{socketFd, POLLIN, 0};
    if (poll(&wait, 1, kReceiveWaitMs) <= 0 || (wait.revents & POLLIN) == 0) continue;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(socketFd, state.receive, sizeof state.receive, 0,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n <= 0) continue;
    if (HostDNSSDAnswerTap tap = gAnswerTap.load())
      tap(state.receive, static_cast<unsigned>(n), from.sin_addr.s_addr);
    TakeAnswer(state, state.receive, static_cast<size_t>(n), from.sin_addr.s_addr);
  }
}

int RunQuery(SQueryState& state, int waitMs) {
  const int socketFd = socket(AF_INET, SOCK_DGRAM, 0);
  if (socketFd < 0) return 0;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = 0;
  if (bind(socketFd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    close(socketFd);
    return 0;
  }
  ResetState(state);
  // Phase 1: the service type's instances.
  AddQuestion(state, kServiceType, kTypePTR);
  Ask(state, socketFd, waitMs * 2 / 3);
  if (state.instanceCount > 0) {
    // Phase 2: what the instances still lack.
    state.questionCount = 0;
    for (int k = 0; k < state.instanceCount; ++k) {
      const SInstance& instance = state.instances[k];
      if (!instance.hasSRV) {
        if (state.questionCount >= kMaxQuestions) break;
        AddQuestion(state, instance.name, kTypeSRV);
      }
      if (!instance.hasTXT) {
        if (state.questionCount >= kMaxQuestions) break;
        AddQuestion(state, instance.name, kTypeTXT);
      }
    }
    if (state.questionCount > 0) Ask(state, socketFd, waitMs / 3);
    // Phase 3: the targets' addresses.
    state.questionCount = 0;
    for (int k = 0; k < state.instanceCount; ++k) {
      const SInstance& instance = state.instances[k];
      if (!instance.hasSRV || HostKnown(state, instance.target)) continue;
      AddQuestion(state, instance.target, kTypeA);
    }
    if (state.questionCount > 0) Ask(state, socketFd, waitMs / 3);
  }
  const int seen = TakePrinters(state);
  close(socketFd);
  return seen;
}

void PlainSleep(void*, long milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool FindLocked(const char* name, HostDNSSDPrinter* out) {
  for (int k = 0; k < gCount; ++k) {
    if (std::strcmp(gFound[k].name, name) == 0) {
      if (out != nullptr) *out = gFound[k];
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

void HostDNSSDStart() {
  std::unique_lock<std::mutex> lock(gListLock);
  if (gBusy) return;
  if (!gListChosen) {
    const char* text = std::getenv("VELTOR_FOUND_PRINTERS");
    gHasListText = text != nullptr && text[0] != '\0';
    gListText = gHasListText ? text : "";
    gListChosen = true;
  }
  gCount = 0;
  if (gHasListText) {
    const std::string copy = gListText;
    lock.unlock();
    ReadListText(copy);
    return;
  }
  gBusy = true;
  lock.unlock();
  std::thread([] {
    HostDNSSDQueryMDNS(2500);
    std::lock_guard<std::mutex> done(gListLock);
    gBusy = false;
  }).detach();
}

bool HostDNSSDBusy() {
  std::lock_guard<std::mutex> lock(gListLock);
  return gBusy;
}

int HostDNSSDCount() {
  std::lock_guard<std::mutex> lock(gListLock);
  return gCount;
}

bool HostDNSSDGet(int index, HostDNSSDPrinter* out) {
  std::lock_guard<std::mutex> lock(gListLock);
  if (index < 0 || index >= gCount || out == nullptr) return false;
  *out = gFound[index];
  return true;
}

bool HostDNSSDFind(const char* name, HostDNSSDPrinter* out) {
  if (name == nullptr) return false;
  std::lock_guard<std::mutex> lock(gListLock);
  return FindLocked(name, out);
}

bool HostDNSSDResolve(const char* name, HostDNSSDPrinter* out, long waitMs) {
  return HostDNSSDResolveWaiting(name, out, waitMs, PlainSleep, nullptr);
}

void HostDNSSDInject(const char* listText) {
  std::lock_guard<std::mutex> lock(gListLock);
  gHasListText = listText != nullptr && listText[0] != '\0';
  gListText = gHasListText ? listText : "";
  gListChosen = true;
}

int HostDNSSDQueryMDNS(int waitMs) {
  std::lock_guard<std::mutex> lock(gQueryLock);
  return RunQuery(gQueryState, waitMs);
}

int HostDNSSDTakeMDNSAnswers(const unsigned char* const* packets, const unsigned int* lengths,
                             const unsigned int* sources, int packetCount) {
  auto state = std::make_unique<SQueryState>();
  ResetState(*state);
  for (int k = 0; k < packetCount; ++k) {
    if (packets == nullptr || lengths == nullptr || packets[k] == nullptr) continue;
    const uint32_t source = sources != nullptr ? sources[2 * k] : 0;
    TakeAnswer(*state, packets[k], lengths[k], source);
  }
  return TakePrinters(*state);
}

}  // extern "C"

bool HostDNSSDResolveWaiting(const char* name, HostDNSSDPrinter* out, long waitMs, HostDNSSDWait wait,
                             void* context) {
  if (name == nullptr) return false;
  if (HostDNSSDFind(name, out)) return true;
  if (!HostDNSSDBusy()) HostDNSSDStart();
  // The wait is bounded by the host's clock: a caller's wait may return early (a kernel task on a
  // simulated clock) or late.
  const Clock::time_point start = Clock::now();
  auto waited = [&start] {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  };
  while (waited() < waitMs) {
    if (HostDNSSDFind(name, out)) return true;
    {
      std::lock_guard<std::mutex> lock(gListLock);
      if (!gBusy || gHasListText) break;
    }
    wait(context, kResolveStepMs);
  }
  return HostDNSSDFind(name, out);
}

void HostDNSSDSetAnswerTap(HostDNSSDAnswerTap tap) {
  gAnswerTap.store(tap);
}

void HostDNSSDForget() {
  std::lock_guard<std::mutex> lock(gListLock);
  gCount = 0;
  gListChosen = false;
  gHasListText = false;
  gListText.clear();
}
