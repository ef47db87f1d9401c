#include "host/net/HostSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace host_sockets {

int gSlots[kHostSocketSlots];
bool gInitialised = false;
int gLastError = 0;

void EnsureInit() {
  if (gInitialised) return;
  std::signal(SIGPIPE, SIG_IGN);
  for (int& slot : gSlots)
    slot = -1;
  gInitialised = true;
}

// Stores errno and maps it.
int Mapped(int error) {
  gLastError = error;
  if (error == ENETUNREACH || error == EHOSTUNREACH) return kHostSocketUnreachable;
  if (error == ECONNREFUSED) return kHostSocketRefused;
  return kHostSocketError;
}

bool WouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// The descriptor in a slot, or -1 for an invalid or free one.
int Descriptor(uint32_t slot) {
  if (!gInitialised || slot >= kHostSocketSlots) return -1;
  return gSlots[slot];
}

// Puts a descriptor into the first free slot; closes it and answers -1 when none is free.
int Store(int fd, uint32_t* slot) {
  for (uint32_t i = 0; i < kHostSocketSlots; ++i) {
    if (gSlots[i] == -1) {
      gSlots[i] = fd;
      if (slot != nullptr) *slot = i;
      return kHostSocketDone;
    }
  }
  close(fd);
  return kHostSocketError;
}

bool NonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void NoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in Address(uint32_t address, uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(address);
  in.sin_port = htons(port);
  return in;
}

}  // namespace host_sockets

using namespace host_sockets;

extern "C" {

int HostSocketsInit() {
  EnsureInit();
  return kHostSocketDone;
}

int HostSocketLastError() {
  return gLastError;
}

int HostTCPConnect(uint32_t address, uint16_t port, uint32_t* slot) {
  EnsureInit();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return Mapped(errno);
  NoDelay(fd);
  if (!NonBlocking(fd)) {
    int error = errno;
    close(fd);
    return Mapped(error);
  }
  sockaddr_in to = Address(address, port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS &&
      !WouldBlock(errno)) {
    int error = errno;
    close(fd);
    return Mapped(error);
  }
  return Store(fd, slot);
}

int HostSocketConnected(uint32_t slot) {
  int fd = Descriptor(slot);
  if (fd < 0) return kHostSocketError;
  fd_set writable, exceptional;
  FD_ZERO(&writable);
  FD_ZERO(&exceptional);
  FD_SET(fd, &writable);
  FD_SET(fd, &exceptional);
  timeval zero{};
  int ready = select(fd + 1, nullptr, &writable, &exceptional, &zero);
  if (ready < 0) return Mapped(errno);
  if (ready == 0) return kHostSocketWouldBlock;
  int pending = 0;
  socklen_t length = sizeof pending;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return Mapped(errno);
  if (pending != 0) return Mapped(pending);
  if (FD_ISSET(fd, &exceptional)) return Mapped(ECONNREFUSED);
  return kHostSocketDone;
}

int HostTCPListen(uint32_t address, uint16_t* port, uint32_t* slot) {
  EnsureInit();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return Mapped(errno);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at = Address(address, port != nullptr ? *port : 0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 4) != 0) {
    int error = errno;
    close(fd);
    return Mapped(error);
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (port != nullptr && getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
    *port = ntohs(bound.sin_port);
  if (!NonBlocking(fd)) {
    int error = errno;
    close(fd);
    return Mapped(error);
  }
  return Store(fd, slot);
}

int HostTCPAccept(uint32_t listenSlot, uint32_t* slot, uint32_t* peerAddress, uint16_t* peerPort) {
  int listener = Descriptor(listenSlot);
  if (listener < 0) return kHostSocketError;
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int fd = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
  if (fd < 0) return WouldBlock(errno) ? kHostSocketWouldBlock : Mapped(errno);
  if (!NonBlocking(fd)) {
    int error = errno;
    close(fd);
    return Mapped(error);
  }
  NoDelay(fd);
  int stored = Store(fd, slot);
  if (stored != kHostSocketDone) return stored;
  if (peerAddress != nullptr) *peerAddress = ntohl(peer.sin_addr.s_addr);
  if (peerPort != nullptr) *peerPort = ntohs(peer.sin_port);
  return kHostSocketDone;
}

int HostSocketSend(uint32_t slot, const void* data, unsigned long length, unsigned long* sent) {
  if (sent != nullptr) *sent = 0;
  int fd = Descriptor(slot);
  if (fd < 0) return kHostSocketError;
  if (length == 0) return kHostSocketDone;
  // One platform send passes a 32-bit signed count.
  const size_t piece = std::min<unsigned long>(length, 0x7FFFFFFF);
  ssize_t taken = send(fd, data, piece, MSG_NOSIGNAL);
  if (taken < 0) return WouldBlock(errno) ? kHostSocketWouldBlock : Mapped(errno);
  if (sent != nullptr) *sent = static_cast<unsigned long>(taken);
  return kHostSocketDone;
}

int HostSocketReceive(uint32_t slot, void* buffer, unsigned long capacity, unsigned long* received) {
  if (received != nullptr) *received = 0;
  int fd = Descriptor(slot);
  if (fd < 0) return kHostSocketError;
  if (capacity == 0) return kHostSocketDone;
  const size_t piece = std::min<unsigned long>(capacity, 0x7FFFFFFF);
  ssize_t got = recv(fd, buffer, piece, 0);
  if (got < 0) return WouldBlock(errno) ? kHostSocketWouldBlock : Mapped(errno);
  if (got == 0) return kHostSocketPeerClosed;
  if (received != nullptr) *received = static_cast<unsigned long>(got);
  return kHostSocketDone;
}

int HostSocketAddresses(uint32_t slot, uint32_t* localAddress, uint16_t* localPort, uint32_t* peerAddress,
                        uint16_t* peerPort) {
  int fd = Descriptor(slot);
  if (fd < 0) return kHostSocketError;
  sockaddr_in in{};
  socklen_t length = sizeof in;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) == 0 && in.sin_family == AF_INET) {
    if (localAddress != nullptr) *localAddress = ntohl(in.sin_addr.s_addr);
    if (localPort != nullptr) *localPort = ntohs(in.sin_port);
  }
  length = sizeof in;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&in), &length) == 0 && in.sin_family == AF_INET) {
    if (peerAddress != nullptr) *peerAddress = ntohl(in.sin_addr.s_addr);
    if (peerPort != nullptr) *peerPort = ntohs(in.sin_port);
  }
  return kHostSocketDone;
}

int HostSocketShutdown(uint32_t slot) {
  int fd = Descriptor(slot);
  if (fd < 0) return kHostSocketError;
  shutdown(fd, SHUT_WR);
  return kHostSocketDone;
}

void HostSocketsCloseAll() {
  if (!gInitialised) return;
  for (int& fd : gSlots) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

int HostSocketClose(uint32_t slot) {
  int fd = Descriptor(slot);
  if (fd < 0) return kHostSocketError;
  close(fd);
  gSlots[slot] = -1;
  return kHostSocketDone;
}

int HostResolveName(const char* name, uint32_t* addresses, int capacity, int* count) {
  if (count != nullptr) *count = 0;
  EnsureInit();
  if (name == nullptr) return kHostSocketNotResolved;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &answer) != 0 || answer == nullptr) return kHostSocketNotResolved;
  int found = 0;
  for (addrinfo* each = answer; each != nullptr; each = each->ai_next) {
    if (each->ai_family != AF_INET || each->ai_addr == nullptr) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(each->ai_addr);
    if (addresses != nullptr && found < capacity) addresses[found] = ntohl(in->sin_addr.s_addr);
    ++found;
  }
  freeaddrinfo(answer);
  if (count != nullptr) *count = found;
  return found > 0 ? kHostSocketDone : kHostSocketNotResolved;
}

int HostResolveAddress(uint32_t address, char* name, unsigned long capacity) {
  EnsureInit();
  if (capacity == 0 || name == nullptr) return kHostSocketNotResolved;
  sockaddr_in in = Address(address, 0);
  const socklen_t size = static_cast<socklen_t>(std::min<unsigned long>(capacity, 1025));
  if (getnameinfo(reinterpret_cast<sockaddr*>(&in), sizeof in, name, size, nullptr, 0, NI_NAMEREQD) != 0)
    return kHostSocketNotResolved;
  return kHostSocketDone;
}

}  // extern "C"
