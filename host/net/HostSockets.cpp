/*
 * Gives callers TCP connections, multicast UDP and name look-up through small slot numbers in
 * place of the platform's descriptors. An opening call makes a descriptor, sets it non-blocking
 * and stores it in a shared table; later calls turn the slot back into the descriptor, and closing
 * frees the slot. Because the sockets do not block, a call that cannot proceed yet answers
 * kHostSocketWouldBlock and is meant to be repeated. Platform errors are reduced to a few result
 * codes, with the full error number kept aside for HostSocketLastError. Addresses and ports cross
 * this interface in host byte order.
 */
#include "host/net/HostSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace host_sockets {

// The table's lock: taken to open (take a free slot) and to close (free one), so that two host threads
// never take the same slot nor close a descriptor twice.
std::mutex gTableLock;
// A free slot holds -1. The array starts out as zeros, and 0 is a valid descriptor, so it must not
// be read before EnsureInit has filled it.
int gSlots[kHostSocketSlots];
std::once_flag gInitOnce;
// Read and written under gTableLock, which lets the calls that do not initialise tell an unfilled
// table from a filled one.
bool gInitialised = false;
// The latest failure's error number, whichever thread it was on.
std::atomic<int> gLastError{0};

// Must not be called with gTableLock held: the first run takes that lock itself, and std::mutex is
// not recursive.
void EnsureInit() {
  std::call_once(gInitOnce, [] {
    // Applies to the whole process. By default, writing to a connection the peer has closed raises
    // SIGPIPE and ends the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::lock_guard<std::mutex> lock(gTableLock);
    for (int& slot : gSlots)
      slot = -1;
    gInitialised = true;
  });
}

// Stores errno and maps it.
int Mapped(int error) {
  // The number is kept because many errors share kHostSocketError. An invalid slot or a full table
  // does not pass through here, so the last error then still describes an older failure.
  gLastError.store(error);
  if (error == ENETUNREACH || error == EHOSTUNREACH) return kHostSocketUnreachable;
  if (error == ECONNREFUSED) return kHostSocketRefused;
  return kHostSocketError;
}

bool WouldBlock(int error) {
  // POSIX lets the two constants differ, so both are tested.
  return error == EAGAIN || error == EWOULDBLOCK;
}

// The descriptor in a slot, or -1 for an invalid or free one.
int Descriptor(uint32_t slot) {
  if (slot >= kHostSocketSlots) return -1;
  // The lock covers only the table read and is released on return; the system call that follows
  // runs without it, so a slow call does not hold up other slots.
  std::lock_guard<std::mutex> lock(gTableLock);
  if (!gInitialised) return -1;
  return gSlots[slot];
}

// Puts a descriptor into the first free slot; closes it and answers -1 when none is free.
int Store(int fd, uint32_t* slot) {
  // Takes over the descriptor in either case, so callers must not close it after a failure.
  // EnsureInit must have run, since a table of zeros has no slot that looks free.
  std::lock_guard<std::mutex> lock(gTableLock);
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
  // The present flags are read first so that adding O_NONBLOCK does not drop the others.
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Turns off the delay that gathers small writes into larger segments. The result is ignored
// because the connection works without it.
void NoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Takes host byte order and stores network order: port 0x1234 lies in memory as the bytes 12 34 on
// any machine.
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
  return gLastError.load();
}

// kHostSocketDone means only that the connection attempt has begun and has a slot. The caller then
// polls HostSocketConnected until it stops answering kHostSocketWouldBlock.
int HostTCPConnect(uint32_t address, uint16_t port, uint32_t* slot) {
  EnsureInit();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return Mapped(errno);
  NoDelay(fd);
  if (!NonBlocking(fd)) {
    // Saved before close, which may itself change errno; the other failure paths do the same.
    int error = errno;
    close(fd);
    return Mapped(error);
  }
  sockaddr_in to = Address(address, port);
  // A non-blocking connect normally reports EINPROGRESS, which here counts as a good start.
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
  // poll, not select: select cannot watch a descriptor numbered FD_SETSIZE or above.
  pollfd watched{fd, POLLOUT | POLLPRI, 0};
  // A timeout of 0 makes this a pure query that returns at once.
  int ready = poll(&watched, 1, 0);
  if (ready < 0) return Mapped(errno);
  if (ready == 0 || watched.revents == 0) return kHostSocketWouldBlock;
  // A socket also becomes writable when its connection attempt fails, so the outcome must be read
  // from SO_ERROR. Reading it clears it, so a failure is reported this way once.
  int pending = 0;
  socklen_t length = sizeof pending;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return Mapped(errno);
  if (pending != 0) return Mapped(pending);
  // An error or hang-up without writability and without a pending error number is reported as a
  // refusal.
  if ((watched.revents & (POLLPRI | POLLERR | POLLHUP)) != 0 && (watched.revents & POLLOUT) == 0)
    return Mapped(ECONNREFUSED);
  return kHostSocketDone;
}

// The port is both input and output: 0 asks the system to choose one, and the number actually
// bound is written back. A null pointer also leaves the choice to the system, but the caller is
// not told the number.
int HostTCPListen(uint32_t address, uint16_t* port, uint32_t* slot) {
  EnsureInit();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return Mapped(errno);
  int on = 1;
  // Lets the port be bound again while old connections on it are still in their closing wait.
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
  // With the listener non-blocking, this is the usual answer when nobody is waiting to connect.
  if (fd < 0) return WouldBlock(errno) ? kHostSocketWouldBlock : Mapped(errno);
  // Whether an accepted socket inherits the listener's non-blocking mode depends on the platform,
  // so it is set here explicitly.
  if (!NonBlocking(fd)) {
    int error = errno;
    close(fd);
    return Mapped(error);
  }
  NoDelay(fd);
  int stored = Store(fd, slot);
  // Store has already closed the descriptor when the table is full. The peer outputs are written
  // only after this point, so a failure leaves them untouched.
  if (stored != kHostSocketDone) return stored;
  if (peerAddress != nullptr) *peerAddress = ntohl(peer.sin_addr.s_addr);
  if (peerPort != nullptr) *peerPort = ntohs(peer.sin_port);
  return kHostSocketDone;
}

// May take only part of the data: if 4096 of 10000 bytes are accepted, sent is 4096 and the caller
// must offer the other 5904 again.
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
  // Must return before recv: a read of no bytes gives 0, which the code below would report as the
  // peer having closed.
  if (capacity == 0) return kHostSocketDone;
  const size_t piece = std::min<unsigned long>(capacity, 0x7FFFFFFF);
  ssize_t got = recv(fd, buffer, piece, 0);
  if (got < 0) return WouldBlock(errno) ? kHostSocketWouldBlock : Mapped(errno);
  if (got == 0) return kHostSocketPeerClosed;
  if (received != nullptr) *received = static_cast<unsigned long>(got);
  return kHostSocketDone;
}

// Each side is written only when the system knows it, and the answer is kHostSocketDone either
// way. Callers should preset the outputs, since an unconnected socket leaves the peer values as
// they were.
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
  // getsockname has overwritten length with the size it used, so it is set back before the second
  // call.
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
  // Ends only the sending side: the peer sees the end of the data while receiving here still
  // works. The slot stays taken until it is closed.
  shutdown(fd, SHUT_WR);
  return kHostSocketDone;
}

// The slots go back to -1 and the table stays initialised, so new sockets can be opened straight
// away.
void HostSocketsCloseAll() {
  std::lock_guard<std::mutex> lock(gTableLock);
  if (!gInitialised) return;
  for (int& fd : gSlots) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

int HostSocketClose(uint32_t slot) {
  if (slot >= kHostSocketSlots) return kHostSocketError;
  std::lock_guard<std::mutex> lock(gTableLock);
  // Check, close and release happen under one lock, so of two threads closing the same slot the
  // second gets an error and does not close a descriptor number that has since been reused.
  if (!gInitialised || gSlots[slot] < 0) return kHostSocketError;
  close(gSlots[slot]);
  gSlots[slot] = -1;
  return kHostSocketDone;
}

int HostInterfaceAddresses(uint32_t* addresses, int capacity, int* count) {
  if (count != nullptr) *count = 0;
  EnsureInit();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return Mapped(errno);
  int stored = 0;
  for (ifaddrs* each = list; each != nullptr; each = each->ifa_next) {
    if (each->ifa_addr == nullptr || each->ifa_addr->sa_family != AF_INET) continue;
    unsigned flags = each->ifa_flags;
    // Keeps interfaces that are up and are either loopback or able to multicast.
    if ((flags & IFF_UP) == 0 || (flags & (IFF_LOOPBACK | IFF_MULTICAST)) == 0) continue;
    // The count stops at capacity: with five suitable interfaces and room for three, the answer is
    // 3. HostResolveName counts differently.
    if (stored >= capacity) break;
    const auto* in = reinterpret_cast<const sockaddr_in*>(each->ifa_addr);
    if (addresses != nullptr) addresses[stored] = ntohl(in->sin_addr.s_addr);
    ++stored;
  }
  freeifaddrs(list);
  if (count != nullptr) *count = stored;
  return kHostSocketDone;
}

int HostUDPMulticastOpen(uint32_t group, uint16_t port, const uint32_t* interfaces, int interfaceCount,
                         uint32_t* slot, int* joined) {
  if (joined != nullptr) *joined = 0;
  EnsureInit();
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return Mapped(errno);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Both options must be set before bind; they let several sockets share the multicast port.
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in at = Address(0, port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    int error = errno;
    close(fd);
    return Mapped(error);
  }
  int made = 0;
  // Reported when the loop below makes no attempt at all, as with a negative interfaceCount.
  int lastError = EINVAL;
  // No interfaces given means one join with interface address 0, which leaves the choice to the
  // system.
  int joins = interfaceCount == 0 ? 1 : interfaceCount;
  for (int i = 0; i < joins; ++i) {
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_interface.s_addr = htonl(interfaceCount == 0 || interfaces == nullptr ? 0 : interfaces[i]);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0) {
      ++made;
    } else {
      lastError = errno;
    }
  }
  if (joined != nullptr) *joined = made;
  // One successful join is enough: if one of three interfaces fails, joined is 2 and the socket is
  // still opened.
  if (made == 0) {
    close(fd);
    return Mapped(lastError);
  }
  // A time-to-live of 1 keeps the datagrams on the local network, and the loop option delivers
  // them to listeners on this host as well.
  unsigned char one = 1;
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &one, sizeof one);
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &one, sizeof one);
  if (!NonBlocking(fd)) {
    int error = errno;
    close(fd);
    return Mapped(error);
  }
  return Store(fd, slot);
}

int HostUDPMulticastSend(uint32_t slot, uint32_t address, uint16_t port, uint32_t interfaceAddress,
                         const void* data, unsigned long length) {
  int fd = Descriptor(slot);
  if (fd < 0) return kHostSocketError;
  in_addr outgoing{};
  outgoing.s_addr = htonl(interfaceAddress);
  // The outgoing interface is a setting of the socket and stays in force, so it is set anew before
  // each send.
  if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing) != 0) return Mapped(errno);
  sockaddr_in to = Address(address, port);
  const size_t piece = std::min<unsigned long>(length, 0x7FFFFFFF);
  if (sendto(fd, data, piece, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
    return WouldBlock(errno) ? kHostSocketWouldBlock : Mapped(errno);
  return kHostSocketDone;
}

int HostUDPReceive(uint32_t slot, void* buffer, int capacity, unsigned long* received, uint32_t* sourceAddress) {
  if (received != nullptr) *received = 0;
  int fd = Descriptor(slot);
  if (fd < 0) return kHostSocketError;
  sockaddr_in from{};
  socklen_t length = sizeof from;
  ssize_t got = recvfrom(fd, buffer, capacity > 0 ? static_cast<size_t>(capacity) : 0, 0,
                         reinterpret_cast<sockaddr*>(&from), &length);
  // Zero bytes is a valid empty datagram here and not a closed peer, unlike in HostSocketReceive.
  // A datagram longer than capacity is cut off and its remainder is lost.
  if (got < 0) return WouldBlock(errno) ? kHostSocketWouldBlock : Mapped(errno);
  if (received != nullptr) *received = static_cast<unsigned long>(got);
  if (sourceAddress != nullptr) *sourceAddress = ntohl(from.sin_addr.s_addr);
  return kHostSocketDone;
}

int HostResolveName(const char* name, uint32_t* addresses, int capacity, int* count) {
  if (count != nullptr) *count = 0;
  EnsureInit();
  if (name == nullptr) return kHostSocketNotResolved;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the resolver from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &answer) != 0 || answer == nullptr) return kHostSocketNotResolved;
  int found = 0;
  for (addrinfo* each = answer; each != nullptr; each = each->ai_next) {
    if (each->ai_family != AF_INET || each->ai_addr == nullptr) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(each->ai_addr);
    // Storing stops at capacity but counting goes on: five addresses with room for three stores
    // three and answers 5, so the caller must limit its reading to capacity.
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
  // NI_NAMEREQD makes an address without a name fail; otherwise the resolver would hand back the
  // address written out in digits.
  if (getnameinfo(reinterpret_cast<sockaddr*>(&in), sizeof in, name, size, nullptr, 0, NI_NAMEREQD) != 0)
    return kHostSocketNotResolved;
  return kHostSocketDone;
}

}  // extern "C"
