// The host socket layer on the host's own loopback: TCP connect, accept, send and receive polls, the
// result codes and the last error, the 64-slot table (also with threads opening and closing at once),
// UDP multicast, interface addresses and resolution.
#include "host/net/HostSockets.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace HostSocketsTest {

constexpr uint32_t kLoopback = 0x7F000001;

// The count includes the "." and ".." entries and the descriptor opendir itself holds, so only the
// difference between two calls means anything. If the directory can't be opened the result is 0.
int OpenDescriptors() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr)
      ++n;
    closedir(dir);
  }
  return n;
}

// Polls until the call answers something other than "would block" (a hang detector far above need).
template <typename F>
int Poll(F call) {
  // 200000 rounds of at least 50 microseconds give at least 10 seconds before giving up. Errors
  // end the loop as well as success, so callers must compare the result with the exact code they
  // expect.
  for (int i = 0; i < 200000; ++i) {
    int result = call();
    if (result != kHostSocketWouldBlock) return result;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return kHostSocketWouldBlock;
}

TEST(HostSockets, AConnectionCarriesBytesBothWaysAndTellsWhenThePeerCloses) {
  ASSERT_EQ(HostSocketsInit(), 0);
  uint16_t port = 0;
  // Slot numbers stay below 64, so a start value of 99 can't pass for a slot the call filled in.
  uint32_t listener = 99;
  ASSERT_EQ(HostTCPListen(kLoopback, &port, &listener), 0);
  EXPECT_NE(port, 0);
  uint32_t accepted = 99, peer = 0;
  uint16_t peerPort = 0;
  // Nobody has connected yet, so this shows that accept reports an empty queue instead of waiting
  // for a client.
  EXPECT_EQ(HostTCPAccept(listener, &accepted, &peer, &peerPort), kHostSocketWouldBlock);
  uint32_t client = 99;
  ASSERT_EQ(HostTCPConnect(kLoopback, port, &client), 0);
  // A result of 0 from the connect call only means that the attempt has started or finished;
  // polling here is what establishes the connection before the accept.
  ASSERT_EQ(Poll([&] { return HostSocketConnected(client); }), 0);
  ASSERT_EQ(Poll([&] { return HostTCPAccept(listener, &accepted, &peer, &peerPort); }), 0);
  EXPECT_EQ(peer, kLoopback);
  uint32_t local = 0, remote = 0;
  uint16_t localPort = 0, remotePort = 0;
  ASSERT_EQ(HostSocketAddresses(client, &local, &localPort, &remote, &remotePort), 0);
  EXPECT_EQ(remotePort, port);
  // Both ends must agree: the port the client was given locally is the one accept reported for the
  // peer.
  EXPECT_EQ(localPort, peerPort);
  // Starts nonzero so that the check after the blocked receive proves the count is reset to 0 even
  // when no data came.
  unsigned long count = 7;
  char buffer[64];
  EXPECT_EQ(HostSocketReceive(accepted, buffer, sizeof buffer, &count), kHostSocketWouldBlock);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(HostSocketSend(client, "hello", 5, &count), 0);
  EXPECT_EQ(count, 5u);
  ASSERT_EQ(Poll([&] { return HostSocketReceive(accepted, buffer, sizeof buffer, &count); }), 0);
  EXPECT_EQ(std::string(buffer, count), "hello");
  // A send of zero bytes succeeds and needs no data pointer.
  EXPECT_EQ(HostSocketSend(client, nullptr, 0, &count), 0);
  EXPECT_EQ(HostSocketShutdown(client), 0);
  // The shutdown ends the stream while the client's slot stays taken, so the accepted side sees a
  // distinct "closed" code with count 0 rather than "would block".
  EXPECT_EQ(Poll([&] { return HostSocketReceive(accepted, buffer, sizeof buffer, &count); }), kHostSocketPeerClosed);
  EXPECT_EQ(count, 0u);
  for (uint32_t slot : {client, accepted, listener}) {
    EXPECT_EQ(HostSocketClose(slot), 0);
    // The first close empties the slot, so closing the same number again is an error and not a
    // silent success.
    EXPECT_EQ(HostSocketClose(slot), kHostSocketError);
  }
}

TEST(HostSockets, BadSlotsAndRefusedConnections) {
  HostSocketsInit();
  unsigned long count = 9;
  // With 64 slots the valid numbers are 0 to 63, so 64 is the first one out of range.
  EXPECT_EQ(HostSocketSend(64, "x", 1, &count), kHostSocketError);
  EXPECT_EQ(count, 0u);
  // 63 is in range but holds no socket here, which checks the empty-slot case apart from the range
  // case.
  EXPECT_EQ(HostSocketReceive(63, nullptr, 1, &count), kHostSocketError);
  EXPECT_EQ(HostSocketConnected(1000), kHostSocketError);
  EXPECT_EQ(HostSocketAddresses(70, nullptr, nullptr, nullptr, nullptr), kHostSocketError);
  EXPECT_EQ(HostSocketShutdown(64), kHostSocketError);
  // A port nobody listens on: refused at once, or after a poll.
  uint16_t port = 0;
  uint32_t listener = 0;
  // Listening and closing again yields a port number that was free a moment ago.
  ASSERT_EQ(HostTCPListen(kLoopback, &port, &listener), 0);
  ASSERT_EQ(HostSocketClose(listener), 0);
  uint32_t slot = 99;
  int result = HostTCPConnect(kLoopback, port, &slot);
  // Only a connect that returned 0 took a slot, so only then is there something to poll and close.
  if (result == 0) {
    result = Poll([&] { return HostSocketConnected(slot); });
    EXPECT_EQ(HostSocketClose(slot), 0);
  }
  EXPECT_EQ(result, kHostSocketRefused);
  // Read after the close above, so this also requires a successful close to leave the last error
  // as the refusal set it.
  EXPECT_EQ(HostSocketLastError(), ECONNREFUSED);
}

TEST(HostSockets, ASixtyFifthSocketIsRefusedAndLeavesNoDescriptor) {
  HostSocketsInit();
  std::vector<uint32_t> slots;
  int before = OpenDescriptors();
  for (;;) {
    uint16_t port = 0;
    uint32_t slot = 0;
    int result = HostTCPListen(kLoopback, &port, &slot);
    if (result != 0) {
      EXPECT_EQ(result, kHostSocketError);
      break;
    }
    slots.push_back(slot);
    // Ends the loop if the table never refuses, for instance when a 65th slot is handed out.
    ASSERT_LE(slots.size(), kHostSocketSlots);
  }
  // Holds only if the table was empty at the start, so the tests that run before this one must
  // close what they open.
  EXPECT_EQ(slots.size(), kHostSocketSlots);
  // The difference is exactly 64 although 65 sockets were asked for, so the refused one must have
  // given its descriptor back.
  EXPECT_EQ(OpenDescriptors(), before + static_cast<int>(kHostSocketSlots));
  HostSocketsCloseAll();
  EXPECT_EQ(OpenDescriptors(), before);
  for (uint32_t slot : slots)
    EXPECT_EQ(HostSocketClose(slot), kHostSocketError);
}

// Threads opening and closing at the same time never share a slot nor lose a descriptor.
TEST(HostSockets, ThreadsOpeningAndClosingTakeDistinctSlots) {
  HostSocketsInit();
  int before = OpenDescriptors();
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  // One counter per slot, holding how many threads believe they own it at the moment.
  std::atomic<int> held[kHostSocketSlots] = {};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 100; ++round) {
        uint16_t port = 0;
        uint32_t slot = 0;
        if (HostTCPListen(kLoopback, &port, &slot) != 0) continue;
        // fetch_add returns the earlier value; anything but 0 means another thread was given this
        // slot and has not let go of it.
        if (held[slot].fetch_add(1) != 0) ++clashes;
        // Must come before the close: once closed, the slot may go to another thread at once, and
        // a counter still at 1 would be taken for a clash.
        held[slot].fetch_sub(1);
        EXPECT_EQ(HostSocketClose(slot), 0);
      }
    });
  }
  // The threads use the locals above by reference, and the descriptor count is only settled once
  // all have finished.
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(HostSockets, InterfaceAddressesAndNames) {
  uint32_t all[32];
  int count = 0;
  ASSERT_EQ(HostInterfaceAddresses(all, 32, &count), 0);
  ASSERT_GE(count, 1);
  bool loopback = false;
  for (int i = 0; i < count; ++i)
    loopback = loopback || all[i] == kLoopback;
  EXPECT_TRUE(loopback);
  uint32_t one[1];
  // With room for one address the count is the number written, not the number the host has.
  ASSERT_EQ(HostInterfaceAddresses(one, 1, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(one[0], all[0]);

  uint32_t addresses[4];
  ASSERT_EQ(HostResolveName("localhost", addresses, 4, &count), 0);
  EXPECT_GE(count, 1);
  // Kept to show that a failed name lookup reports through its result alone and leaves the socket
  // error untouched.
  int lastError = HostSocketLastError();
  EXPECT_EQ(HostResolveName("no-such-host.invalid", addresses, 4, &count), kHostSocketNotResolved);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(HostSocketLastError(), lastError);
  char name[256];
  EXPECT_EQ(HostResolveAddress(kLoopback, name, 0), kHostSocketNotResolved);
}

TEST(HostSockets, MulticastDatagramsComeBackWithTheirSource) {
  const uint32_t group = 0xEFFF2A17;  // 239.255.42.23
  uint32_t interfaces[32];
  int count = 0;
  ASSERT_EQ(HostInterfaceAddresses(interfaces, 32, &count), 0);
  // One listed interface that is not this host's: its join fails, the others count.
  interfaces[count] = 0x0AFFFFFE;  // 10.255.255.254
  uint32_t slot = 99;
  int joined = -1;
  // Port 0 lets the system choose, and the address query below reads the choice back. The count +
  // 1 takes in the extra entry, which is why joined may not exceed count.
  int result = HostUDPMulticastOpen(group, 0, interfaces, count + 1, &slot, &joined);
  if (result != 0) GTEST_SKIP() << "no interface of this host joins a multicast group";
  EXPECT_GE(joined, 1);
  EXPECT_LE(joined, count);
  uint32_t local = 0;
  uint16_t port = 0;
  ASSERT_EQ(HostSocketAddresses(slot, &local, &port, nullptr, nullptr), 0);
  // Every join failing: the error, and no slot taken.
  uint32_t nowhere = 0x0AFFFFFE;
  uint32_t failed = 99;
  int before = OpenDescriptors();
  EXPECT_NE(HostUDPMulticastOpen(group, port, &nowhere, 1, &failed, &joined), 0);
  EXPECT_EQ(joined, 0);
  EXPECT_EQ(failed, 99u);
  EXPECT_EQ(OpenDescriptors(), before);
  // Sent out of the default interface, looped back to this socket.
  ASSERT_EQ(HostUDPMulticastSend(slot, group, port, 0, "ping", 4), 0);
  // A datagram without data is still a message, and must arrive as one after "ping".
  ASSERT_EQ(HostUDPMulticastSend(slot, group, port, 0, "", 0), 0);
  char buffer[16];
  unsigned long received = 9;
  uint32_t source = 0;
  ASSERT_EQ(Poll([&] { return HostUDPReceive(slot, buffer, sizeof buffer, &received, &source); }), 0);
  EXPECT_EQ(std::string(buffer, received), "ping");
  EXPECT_NE(source, 0u);
  // Success with 0 bytes is the empty datagram; an empty queue gives "would block" instead, as the
  // next receive shows.
  ASSERT_EQ(Poll([&] { return HostUDPReceive(slot, buffer, sizeof buffer, &received, &source); }), 0);
  EXPECT_EQ(received, 0u) << "an empty datagram";
  EXPECT_EQ(HostUDPReceive(slot, buffer, sizeof buffer, &received, &source), kHostSocketWouldBlock);
  EXPECT_EQ(HostSocketClose(slot), 0);
  EXPECT_EQ(HostUDPMulticastSend(slot, group, port, 0, "x", 1), kHostSocketError);
}

}  // namespace HostSocketsTest
