// The host TCP tool over real loopback connections: the tool connects to a listener of the test and
// listens for a connection the test makes; a megabyte goes each way in pieces of random sizes; a refused
// connect, a peer that closes in the middle of a get, and the tool's options.
#include "comms/hosttools/HostLinkTool.h"
#include "comms/hosttools/HostTCPTool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "host/net/HostSockets.h"
#include "kernel/UserTime.h"
#include "tests/comms/serial/SerialToolClient.h"

namespace host_tcp_tool_test {
namespace {

using namespace serial_tool_client;

// Held in host order: socket addresses take it through htonl, while SetRemote splits it by shifts
// with the high byte first.
constexpr uint32_t kLoopback = 0x7F000001;

// A listening socket of the test on 127.0.0.1 and a free port.
int Listen(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(kLoopback);
  socklen_t length = sizeof at;
  KernelCheck(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(fd, 4) == 0, "listening");
  // The zeroed sin_port let bind pick any free port, so the number is known only after reading the
  // bound address back.
  getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
  *port = ntohs(at.sin_port);
  // Non-blocking, so an accept with nobody waiting returns -1 at once and the caller can pause and
  // try again.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Gives up the test's turn for one tool tick; the polling loops call it when they made no
// progress, so that the tool can run in between.
void Pause() {
  Sleep(kHostToolTick);
}

// Waits until the record holds `count` lines, letting the tool run.
void WaitForLines(ToolClient& client, size_t count) {
  // The turn limit makes a lost answer end in the failed check below instead of a hang. The count
  // is looked at again after Collect, so no tick is slept once the last line is in.
  for (int turn = 0; turn < 200000 && client.fRecord.size() < count; ++turn) {
    client.Collect();
    if (client.fRecord.size() < count) Pause();
  }
  KernelCheck(client.fRecord.size() >= count, "answered");
}

void SetRemote(ToolClient& client, uint32_t address, uint16_t port) {
  TOption option;
  alignas(8) unsigned char record[sizeof(TOption) + 8] = {};
  option.SetAsOption(OptionLabel("itrs"));
  option.fLength = 6;
  std::memcpy(record, &option, sizeof option);
  unsigned char* data = record + sizeof option;
  data[0] = static_cast<unsigned char>(address >> 24);
  data[1] = static_cast<unsigned char>(address >> 16);
  data[2] = static_cast<unsigned char>(address >> 8);
  data[3] = static_cast<unsigned char>(address);
  data[4] = static_cast<unsigned char>(port >> 8);
  data[5] = static_cast<unsigned char>(port);
  KernelCheck(Manage(client, reinterpret_cast<TOption*>(record), "itrs") == 0, "itrs");
}

// Leaves the tool open and the open's line as the first in the record. The caller owns the new
// client and deletes it after the close.
unsigned long StartInet(ToolClient*& client) {
  unsigned long port = StartTool<THostTCPTool>("inet");
  client = new ToolClient(port);
  client->Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
  client->Drain();
  return port;
}

// Moves `total` bytes each way between the tool's client and the test's socket `peer`, in pieces of
// random sizes, and checks them.
void Exchange(ToolClient& client, int peer, size_t total, unsigned seed) {
  // A fixed seed makes the bytes and the piece sizes the same in each run, so a failure can be
  // repeated.
  std::mt19937 random(seed);
  Bytes out(total), in(total);
  for (auto& byte : out)
    byte = static_cast<uint8_t>(random());
  for (auto& byte : in)
    byte = static_cast<uint8_t>(random());
  // Out: the tool puts, the test reads.
  Transfers transfers;
  size_t put = 0, read = 0;
  Bytes received;
  while (put < total) {
    // Between 1 and 70000 bytes, cut to what is left: with 60000 of 100000 put, at most 40000. A
    // piece can be larger than the 65536-byte read buffer below, so one put may take several
    // reads.
    size_t piece = std::min<size_t>(1 + random() % 70000, total - put);
    const size_t before = client.fRecord.size();
    transfers.Put(client, "put",
                  Bytes(out.begin() + static_cast<long>(put), out.begin() + static_cast<long>(put + piece)));
    put += piece;
    // The test has to read while the put is pending: a put larger than the sockets can buffer
    // would not finish if nobody emptied the other end. The loop stops when the put adds its line
    // to the record.
    for (int turn = 0; turn < 200000 && client.fRecord.size() == before; ++turn) {
      uint8_t buffer[65536];
      ssize_t n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) received.insert(received.end(), buffer, buffer + n);
      client.Collect();
      if (n <= 0) Pause();
    }
    KernelCheck(client.fRecord.back().find("put: 0/40/" + std::to_string(piece)) != std::string::npos,
                "put done");
    // The buffers are let go only after the put's line has been seen, as the tool may read from
    // them until then.
    transfers.buffers.clear();
  }
  // A finished put means the tool has handed its bytes on, not that the test has read them; the
  // rest is collected here before comparing.
  for (int turn = 0; turn < 200000 && received.size() < total; ++turn) {
    uint8_t buffer[65536];
    ssize_t n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0)
      received.insert(received.end(), buffer, buffer + n);
    else
      Pause();
  }
  KernelCheck(received == out, "the tool's bytes arrived");
  // In: the test writes, the tool gets.
  size_t written = 0;
  Bytes got;
  while (read < total) {
    size_t piece = std::min<size_t>(1 + random() % 50000, total - read);
    const size_t before = client.fRecord.size();
    Buffer& buffer = transfers.Get(client, "get", piece);
    for (int turn = 0; turn < 200000 && client.fRecord.size() == before; ++turn) {
      // The test writes as much as the socket takes, without regard to the size of the get, so
      // written may run ahead of read and a get can start anywhere in what was sent. A short send
      // just moves written on by n.
      if (written < total) {
        ssize_t n = send(peer, in.data() + written, total - written, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) written += static_cast<size_t>(n);
      }
      client.Collect();
      if (client.fRecord.size() == before) Pause();
    }
    KernelCheck(client.fRecord.back().find("get: 0/48/" + std::to_string(piece)) != std::string::npos,
                "get done");
    // Copied out before the buffers are cleared below.
    got.insert(got.end(), buffer.storage.begin(), buffer.storage.begin() + static_cast<long>(piece));
    read += piece;
    transfers.buffers.clear();
  }
  KernelCheck(got == in, "the test's bytes arrived");
}

TEST(HostTCPTool, ConnectsOutAndMovesAMegabyteEachWay) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    uint16_t port = 0;
    int listener = Listen(&port);
    ToolClient* client = nullptr;
    StartInet(client);
    SetRemote(*client, kLoopback, port);
    client->Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    int peer = -1;
    for (int turn = 0; turn < 20000 && peer < 0; ++turn) {
      peer = accept(listener, nullptr, nullptr);
      if (peer < 0) Pause();
    }
    KernelCheck(peer >= 0, "accepted");
    client->Drain();
    EXPECT_EQ(Lines(*client)[2], "connect: 0/40/0");
    Exchange(*client, peer, 1 << 20, 7);
    // The peer closes in the middle of a get: the get ends with what came, then the connection ends.
    Transfers transfers;
    // Two requests are left pending, the get and the event, so the wait below is for two more
    // lines.
    const size_t before = client->fRecord.size();
    transfers.Get(*client, "short", 100);
    client->Send("event", TCommToolControlRequest(), kCommToolGetEventRequestType);
    KernelCheck(send(peer, "0123456789", 10, MSG_NOSIGNAL) == 10, "ten bytes");
    // Gives the tool time to take the ten bytes first, so the close finds the get of 100 partly
    // filled and it ends with 10 and no error.
    for (int turn = 0; turn < 20; ++turn)
      Pause();
    close(peer);
    WaitForLines(*client, before + 2);
    std::vector<std::string> lines = Lines(*client);
    EXPECT_EQ(lines[before], "short: 0/48/10");
    EXPECT_EQ(lines[before + 1], "event: 0/72/ev2v0") << "the abort reaches the client as a disconnect";
    // With the connection gone, a new get fails at once instead of waiting for data.
    transfers.Get(*client, "after", 100);
    client->Drain();
    EXPECT_EQ(Lines(*client).back(), "after: -16009/32");
    client->Control("close", kCommToolClose);
    client->Drain();
    close(listener);
    delete client;
  })));
}

TEST(HostTCPTool, ListensForOnePeerAndRefusedConnectsFail) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    // A port where nothing listens.
    uint16_t closedPort = 0;
    // Listen finds a free port and the close gives it up again, which leaves a loopback port that
    // refuses connections.
    close(Listen(&closedPort));
    ToolClient* refused = nullptr;
    StartInet(refused);
    SetRemote(*refused, kLoopback, closedPort);
    refused->Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    refused->Drain();
    EXPECT_EQ(Lines(*refused).back(), "connect: -16010/40/0");
    refused->Control("close", kCommToolClose);
    refused->Drain();
    delete refused;

    // Listening on a port the test chose; the test connects.
    uint16_t port = 0;
    close(Listen(&port));
    ToolClient* client = nullptr;
    StartInet(client);
    alignas(8) unsigned char record[sizeof(TOption) + 8] = {};
    TOption option;
    option.SetAsOption(OptionLabel("ilpt"));
    option.fLength = 2;
    std::memcpy(record, &option, sizeof option);
    record[sizeof option] = static_cast<unsigned char>(port >> 8);
    record[sizeof option + 1] = static_cast<unsigned char>(port);
    EXPECT_EQ(Manage(*client, reinterpret_cast<TOption*>(record), "ilpt"), 0);
    // 'itsv' accepts only service type 1.
    TOption service;
    alignas(8) unsigned char serviceRecord[sizeof(TOption) + 8] = {};
    service.SetAsOption(OptionLabel("itsv"));
    service.fLength = 4;
    std::memcpy(serviceRecord, &service, sizeof service);
    // The value is four bytes with the high byte first and the others are zero, so setting the
    // last byte makes it 2, and later 1.
    serviceRecord[sizeof service + 3] = 2;
    EXPECT_EQ(Manage(*client, reinterpret_cast<TOption*>(serviceRecord), "itsv 2"), -4);
    serviceRecord[sizeof service + 3] = 1;
    EXPECT_EQ(Manage(*client, reinterpret_cast<TOption*>(serviceRecord), "itsv 1"), 0);
    const size_t before = client->fRecord.size();
    // Sent without a Drain, because the listen is answered only when a peer connects, and that is
    // the test's own next step.
    client->Send("listen", TCommToolConnectRequest(kCommToolListen), kCommToolControlRequestType);
    // The tool must be listening before the test connects, or the connect would be refused.
    for (int turn = 0; turn < 10; ++turn)
      Pause();
    int peer = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    to.sin_port = htons(port);
    // This blocking connect returns once the listening side's queue has taken the connection; it
    // does not wait for the client's accept request, which follows the listen's answer.
    KernelCheck(connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0, "the test connected");
    WaitForLines(*client, before + 1);
    EXPECT_EQ(Lines(*client).back(), "listen: 0/40/0");
    client->Send("accept", TCommToolConnectRequest(kCommToolAccept), kCommToolControlRequestType);
    client->Drain();
    EXPECT_EQ(Lines(*client).back(), "accept: 0/40/0");
    // Made non-blocking only now, so that the connect above could wait for its result.
    fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
    Exchange(*client, peer, 100000, 11);
    // An empty put sends nothing and completes with 0.
    Transfers transfers;
    transfers.Put(*client, "empty", {});
    client->Drain();
    EXPECT_EQ(Lines(*client).back(), "empty: 0/40/0");
    close(peer);
    client->Control("close", kCommToolClose);
    client->Drain();
    delete client;
  })));
}

TEST(HostLinkTool, ClearsTheSecondWordOfIclcAndCarriesNoData) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    ToolClient client(StartTool<THostLinkTool>("ictl"));
    client.Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
    client.Drain();
    alignas(8) unsigned char record[sizeof(TOption) + 8] = {};
    TOption option;
    option.SetAsOption(OptionLabel("iclc"));
    option.fLength = 8;
    std::memcpy(record, &option, sizeof option);
    // Both words start as 0xAB, so the checks can tell a word left alone from one cleared: bytes 0
    // to 3 stay and bytes 4 to 7 become 0. The answer is read from the same record that was sent.
    std::memset(record + sizeof option, 0xAB, 8);
    EXPECT_EQ(Manage(client, reinterpret_cast<TOption*>(record), "iclc"), 0);
    EXPECT_EQ(record[sizeof option + 3], 0xAB);
    EXPECT_EQ(record[sizeof option + 4], 0);
    EXPECT_EQ(record[sizeof option + 7], 0);
    // A label the test made up, without data, is answered with 0 too.
    TOption other;
    other.SetAsOption(OptionLabel("zzzz"));
    EXPECT_EQ(Manage(client, &other, "other"), 0);
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Drain();
    Transfers transfers;
    // The connect came first, so the -16014 is the tool's answer to data on an open connection,
    // for puts and gets alike.
    transfers.Put(client, "put", {1, 2, 3});
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "put: -16014/40/0");
    transfers.Get(client, "get", 4);
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "get: -16014/48/0");
    client.Control("close", kCommToolClose);
    client.Drain();
  })));
}

TEST(HostTCPTool, SocketResultsBecomeCommErrors) {
  EXPECT_EQ(HostSocketCommError(kHostSocketDone), 0);
  // Would-block is the one result here that maps to a positive number, which keeps it apart from
  // both success and the negative errors.
  EXPECT_EQ(HostSocketCommError(kHostSocketWouldBlock), 1);
  EXPECT_EQ(HostSocketCommError(kHostSocketPeerClosed), -16013);
  EXPECT_EQ(HostSocketCommError(kHostSocketError), -16009);
  EXPECT_EQ(HostSocketCommError(kHostSocketRefused), -16010);
  EXPECT_EQ(HostSocketCommError(kHostSocketUnreachable), -16010);
  EXPECT_EQ(HostSocketCommError(kHostSocketNotResolved), -16009);
  // Slots out of range or free answer -1 and touch nothing.
  HostSocketsInit();
  // Starts at 99 so that the 0 checked after the send shows that the failing call itself cleared
  // the count.
  unsigned long count = 99;
  char byte = 0;
  EXPECT_EQ(HostSocketSend(64, &byte, 1, &count), -1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(HostSocketReceive(63, &byte, 1, &count), -1);
  EXPECT_EQ(HostSocketClose(5), -1);
}

}  // namespace
}  // namespace host_tcp_tool_test
