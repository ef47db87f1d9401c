// The host socket layer: the one place where the system reaches the host's TCP/IP stack. Descriptors
// hide behind slot numbers 0 to 63; every call completes at once or answers "would block" (1), and
// callers poll again later. Addresses are IPv4 numbers in host order (127.0.0.1 has 127 in its top
// byte, 0 is any address); ports are in host order.
//
// Opening and closing take the table's lock, so that host threads may open and close sockets at the
// same time; sending, receiving and polling a slot are for its one owner.
//
// Results: 0 done; 1 would block; 2 the peer closed the connection; -1 an error (bad or free slot, no
// free slot, or a platform error not listed); -2 connection refused; -3 network or host unreachable;
// -4 a name or address not resolved.
#pragma once

#include <cstdint>

constexpr int kHostSocketDone = 0;
constexpr int kHostSocketWouldBlock = 1;
constexpr int kHostSocketPeerClosed = 2;
constexpr int kHostSocketError = -1;
constexpr int kHostSocketRefused = -2;
constexpr int kHostSocketUnreachable = -3;
constexpr int kHostSocketNotResolved = -4;
constexpr uint32_t kHostSocketSlots = 64;

extern "C" {
// The first call ignores SIGPIPE for the process and frees every slot; later calls do nothing. 0.
int HostSocketsInit();
// The platform error number of the latest failure mapped to a result.
int HostSocketLastError();

int HostTCPConnect(uint32_t address, uint16_t port, uint32_t* slot);
int HostSocketConnected(uint32_t slot);
// `port` in: the port to bind (0: any); out: the port bound.
int HostTCPListen(uint32_t address, uint16_t* port, uint32_t* slot);
int HostTCPAccept(uint32_t listenSlot, uint32_t* slot, uint32_t* peerAddress, uint16_t* peerPort);
int HostSocketSend(uint32_t slot, const void* data, unsigned long length, unsigned long* sent);
int HostSocketReceive(uint32_t slot, void* buffer, unsigned long capacity, unsigned long* received);
int HostSocketAddresses(uint32_t slot, uint32_t* localAddress, uint16_t* localPort, uint32_t* peerAddress,
                        uint16_t* peerPort);
int HostSocketShutdown(uint32_t slot);
void HostSocketsCloseAll();
int HostSocketClose(uint32_t slot);

// The IPv4 addresses of the interfaces that are up and are loopback or multicast-capable, in the
// platform's order: the first `capacity` are stored, `count` gets how many were stored.
int HostInterfaceAddresses(uint32_t* addresses, int capacity, int* count);
// A datagram socket bound to `port` on any address (address and port reuse on), joined to `group` on
// the default interface (`interfaceCount` 0) or on each listed interface; `joined` counts the joins
// made. Time-to-live 1, loopback on. Fails (no slot taken) when no join succeeded.
int HostUDPMulticastOpen(uint32_t group, uint16_t port, const uint32_t* interfaces, int interfaceCount,
                         uint32_t* slot, int* joined);
// Sends one datagram out of the given interface (0: the default one).
int HostUDPMulticastSend(uint32_t slot, uint32_t address, uint16_t port, uint32_t interfaceAddress,
                         const void* data, unsigned long length);
// Receives one datagram (an empty one gives 0 with a count of 0) and its source address.
int HostUDPReceive(uint32_t slot, void* buffer, int capacity, unsigned long* received, uint32_t* sourceAddress);

// Resolves a name to IPv4 addresses: the first `capacity` are stored, `count` gets how many were found.
int HostResolveName(const char* name, uint32_t* addresses, int capacity, int* count);
// Looks up the host name of an address (no numeric answer), NUL-terminated within `capacity`.
int HostResolveAddress(uint32_t address, char* name, unsigned long capacity);
}
