// The host's serial chip in a booted world: its operations' answers, a TCP client of the test on the
// wire (connects and closes, paced receiving, a full ring holding the peer back, bytes put with and
// without a peer), the async serial tool driving it, and the GPS stream taking a chip over and giving it
// back. The test's client uses plain non-blocking sockets from the test task; loopback data is in the
// chip's socket at once, so the world's simulated clock decides the pacing alone.
#include "host/HostSerialChip.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "comms/serial/AsyncSerialTool.h"
#include "comms/serial/SerialChipRegistry.h"
#include "host/gps/HostGPS.h"
#include "kernel/UserTasks.h"
#include "tests/comms/serial/SerialToolClient.h"
#include "tests/support/TaskBodies.h"

namespace host_serial_chip_test {
namespace {

using namespace serial_tool_client;

// Clock units in a millisecond. The division is integral, so a unit rate that is no multiple of
// 1000 would make the waits slightly short.
constexpr unsigned long kMillisecond = kHostSerialUnitsPerSecond / 1000;

// The kernel clock as a signed 64-bit count, so two readings can be subtracted directly. It runs
// in the units of kHostSerialUnitsPerSecond, by which the pace test divides.
int64_t ClockUnits() {
  Int64 now;
  GetClock(&now);
  return Int64Value(now);
}

// What the chip's handler saw.
struct Handler {
  // Attach sets this before it turns interrupts on, because the three interrupt functions reach
  // the chip only through it.
  THostSerialChip* chip = nullptr;
  long statusChanges = 0;
  // The status at each change, read before the interrupt resets it; it has as many entries as
  // statusChanges counts.
  std::vector<unsigned long> statusAtChange;
  std::string received;
  // The clock at each byte; an entry belongs to the byte of the same index in `received`, so a
  // test that clears one clears both.
  std::vector<int64_t> receivedAt;
  std::vector<int64_t> services;  // the clock at each receive interrupt that took a first byte
  // The clock value of the latest receive interrupt; it starts at -1 so that the first byte opens
  // a service of its own.
  int64_t lastService = -1;
  // Bytes that TransmitInterrupt still has to put. A test puts the first byte itself to start the
  // chain and takes it off here, or it would go out twice.
  std::string toSend;
  long transmitCalls = 0;
};
// Shared by the tests and the interrupt functions. Its address is also the key under which the
// handler is installed, so RemoveChipHandler must be given the same pointer.
Handler gHandler;

void StatusInterrupt(void* refcon) {
  auto* handler = static_cast<Handler*>(refcon);
  ++handler->statusChanges;
  // The status has to be recorded before the reset below, otherwise the test would see what is
  // left after it. The link bits outlast the reset: the connect test still reads them from the
  // chip afterwards.
  handler->statusAtChange.push_back(handler->chip->GetSerialStatus());
  handler->chip->ResetSerialStatus();
}

// Takes one byte a call. Calls at the same clock value count as one service: five bytes at one
// reading add five entries to receivedAt but one to services.
void ReceiveInterrupt(void* refcon) {
  auto* handler = static_cast<Handler*>(refcon);
  const int64_t now = ClockUnits();
  if (now != handler->lastService) handler->services.push_back(now);
  handler->lastService = now;
  handler->received.push_back(static_cast<char>(handler->chip->GetByte()));
  handler->receivedAt.push_back(now);
}

// Feeds the chip one byte a call from the front of toSend. With nothing left it clears the
// transmitter-empty condition instead, which ends the chain until a test puts another byte.
void TransmitInterrupt(void* refcon) {
  auto* handler = static_cast<Handler*>(refcon);
  ++handler->transmitCalls;
  if (handler->toSend.empty()) {
    handler->chip->ResetTxBEmpty();
    return;
  }
  handler->chip->PutByte(static_cast<uint8_t>(handler->toSend.front()));
  handler->toSend.erase(0, 1);
}

// Installs the test's handler on the 'extr' chip, interrupts on.
THostSerialChip* Attach() {
  // A fresh Handler drops what an earlier test recorded; the chip pointer must be in place before
  // an interrupt can arrive.
  gHandler = Handler();
  gHandler.chip = gHostSerialChip;
  SCCChannelInts interrupts;
  interrupts.fExtStatusInt = StatusInterrupt;
  interrupts.fRxCAvailInt = ReceiveInterrupt;
  interrupts.fTxBEmptyInt = TransmitInterrupt;
  // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
  // returns void. Connect has the same limit.
  EXPECT_EQ(gHostSerialChip->InstallChipHandler(&gHandler, &interrupts), 0);
  gHostSerialChip->SetInterruptEnable(true);
  return gHostSerialChip;
}

// A client of the test: a non-blocking TCP socket to the chip's port.
int Connect(uint16_t port) {
  // The socket stays blocking until the connection stands, so connect returns a finished result.
  // The system completes it from the listen queue, before the chip has accepted it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // Without this option small writes could be held back to be joined with later ones.
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // From here on a read with nothing waiting and a write into full buffers return at once. Take
  // and the full-ring test end their loops on that.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Sleeps on the world's clock, not in real time. The test task gives way meanwhile, which lets the
// chip accept, receive and send.
void Wait(unsigned long milliseconds) {
  Sleep(milliseconds * kMillisecond);
}

// Collects what is waiting and stops at a closed connection (0) as well as at an empty socket
// (-1). An empty string therefore means no bytes, not that the peer is still there.
std::string Take(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

// Runs `body` as a test inside a booted world with the chip installed. The lambda handed to
// RunBootedTest captures nothing, so the body reaches it through a static pointer; each lambda
// type gets its own instance of this template and so its own pointer.
template <class Body>
void InWorld(Body body) {
  static Body* gBody;
  gBody = &body;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    // Port 0 lets the host choose a free port. If the install fails, ASSERT leaves the lambda and
    // the body does not run.
    ASSERT_EQ(HostSerialChipInstall(0), 0);
    (*gBody)();
  })));
}

TEST(HostSerialChip, InstallListensOnAPortTheHostPicksAndTheOperationsAnswerAsTheChipDoes) {
  InWorld([] {
    EXPECT_NE(HostSerialChipPort(), 0);
    EXPECT_TRUE(HostSerialChipListening());
    THostSerialChip* chip = gHostSerialChip;
    ASSERT_NE(chip, nullptr);
    EXPECT_STREQ(chip->ClassInfo()->ImplementationName(), "THostSerialChip");
    EXPECT_STREQ(chip->ClassInfo()->InterfaceName(), "TSerialChip");
    EXPECT_TRUE(SerialChipIsVersion2(chip));
    // Looking up by location and by chip must lead to the same registry entry, so the chip is
    // registered once and under the external serial location.
    EXPECT_EQ(GetSerialChipRegistry()->FindByLocation(kHWLocExternalSerial),
              GetSerialChipRegistry()->FindByChip(chip));
    // Installing again changes nothing.
    const uint16_t port = HostSerialChipPort();
    EXPECT_EQ(HostSerialChipInstall(0), 0);
    EXPECT_EQ(HostSerialChipPort(), port);

    EXPECT_EQ(chip->GetFeatures(), 0x23u);
    // Modes 1 and 2 are refused, 4 and 0 accepted.
    EXPECT_EQ(chip->SetSerialMode(1), -1);
    EXPECT_EQ(chip->SetSerialMode(2), -1);
    EXPECT_EQ(chip->SetSerialMode(4), 0);
    EXPECT_EQ(chip->SetSerialMode(0), 0);
    EXPECT_EQ(chip->SetSpeed(9600), 9600u);
    EXPECT_EQ(chip->GetSerialStatus(), kSerialTxBufEmpty) << "no peer, nothing received";
    EXPECT_EQ(chip->GetRxErrorStatus(), 0u);
    // An empty receiver answers 0, which a caller cannot tell from a received zero byte by the
    // value alone.
    EXPECT_EQ(chip->GetByte(), 0) << "nothing released";
    EXPECT_TRUE(chip->TxBufEmpty());
    EXPECT_FALSE(chip->RxBufFull());
    EXPECT_TRUE(chip->PowerIsOn());
    // Clearing takes away only the bits it names: with DTR and HSKo set, clearing DTR leaves HSKo.
    chip->SetSerialOutputs(kSerialOutputDTR | kSerialOutputHSKo);
    chip->ClearSerialOutputs(kSerialOutputDTR);
    EXPECT_EQ(chip->GetSerialOutputs(), kSerialOutputHSKo);
    EXPECT_EQ(chip->Init(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(chip->InitTxDMA(nullptr, nullptr), -1);
    EXPECT_EQ(chip->InitRxDMA(nullptr, 0, nullptr), -1);
    EXPECT_EQ(chip->TxDMAControl(0), -1);
    EXPECT_EQ(chip->RxDMAControl(0), -1);
    EXPECT_TRUE(chip->LinkIsFree(false));
    // Starts at 9 so that the 0 checked below must have been written by the call.
    unsigned char byte = 9;
    EXPECT_EQ(chip->GetByteAndStatus(&byte), 0u);
    EXPECT_EQ(byte, 0);

    // The option is filled in by the chip. Its fMustBeFree field comes back as 1 while no handler
    // is installed and as 0 once one is, as the second call below shows.
    TCMOSerialChipSpec spec;
    EXPECT_EQ(chip->ProcessOption(&spec), 0);
    EXPECT_EQ(spec.fWhichFields, kHWLocExternalSerial);
    EXPECT_EQ(spec.fFeatures, 0x23u);
    for (uint8_t mask : spec.fCapabilityMasks)
      EXPECT_EQ(mask, 0xFF);
    EXPECT_EQ(spec.fIgnored, 0);
    EXPECT_EQ(spec.fMustBeFree, 1) << "free";

    // Only the addresses of these two matter: a handler is known by the pointer it was installed
    // with. The second install is refused while the first stands, and a removal with the wrong
    // pointer is refused too.
    int owner = 0;
    int other = 0;
    SCCChannelInts interrupts;
    EXPECT_EQ(chip->InstallChipHandler(&owner, &interrupts), 0);
    EXPECT_EQ(chip->InstallChipHandler(&other, &interrupts), -1);
    EXPECT_EQ(chip->ProcessOption(&spec), 0);
    EXPECT_EQ(spec.fMustBeFree, 0) << "taken";
    EXPECT_EQ(chip->RemoveChipHandler(&other), -1);
    EXPECT_EQ(chip->RemoveChipHandler(&owner), 0);

    // GPS mode needs a started service and a known location.
    EXPECT_EQ(HostSerialChipSetGPS(kHWLocBuiltInModem), -1);
    EXPECT_EQ(HostSerialChipSetGPS(OptionLabel("abcd")), -1);
    // Location 0 means no GPS stream, and asking for it when none runs still succeeds.
    EXPECT_EQ(HostSerialChipSetGPS(0), 0);
    EXPECT_EQ(HostSerialChipGPS(), 0u);
  });
}

TEST(HostSerialChip, ConnectAndCloseEachGiveOneStatusChangeAndANewClientFindsTheSamePort) {
  InWorld([] {
    THostSerialChip* chip = Attach();
    const uint16_t port = HostSerialChipPort();
    int client = Connect(port);
    // The chip notices the connection only while the world's clock runs, so the counts are read
    // after a wait.
    Wait(20);
    EXPECT_EQ(gHandler.statusChanges, 1);
    ASSERT_EQ(gHandler.statusAtChange.size(), 1u);
    // Comparing the masked value with the mask itself requires all link bits, not just one of
    // them.
    EXPECT_EQ(gHandler.statusAtChange[0] & kHostSerialLinkBits, kHostSerialLinkBits);
    EXPECT_EQ(chip->GetSerialStatus() & kHostSerialLinkBits, kHostSerialLinkBits);
    close(client);
    Wait(20);
    EXPECT_EQ(gHandler.statusChanges, 2);
    EXPECT_EQ(chip->GetSerialStatus() & kHostSerialLinkBits, 0u);
    client = Connect(port);
    Wait(20);
    EXPECT_EQ(gHandler.statusChanges, 3);
    EXPECT_EQ(chip->GetSerialStatus() & kHostSerialLinkBits, kHostSerialLinkBits);

    // Listening off closes the peer; on again listens on the same port.
    EXPECT_EQ(HostSerialChipSetListening(false, 0), 0);
    EXPECT_FALSE(HostSerialChipListening());
    Wait(20);
    EXPECT_EQ(Take(client), "");
    close(client);
    // Port 0 here brings back the port used before rather than a newly picked one, so a client can
    // keep its setting.
    EXPECT_EQ(HostSerialChipSetListening(true, 0), 0);
    EXPECT_TRUE(HostSerialChipListening());
    EXPECT_EQ(HostSerialChipPort(), port);
    client = Connect(port);
    Wait(20);
    EXPECT_EQ(chip->GetSerialStatus() & kHostSerialLinkBits, kHostSerialLinkBits);
    close(client);
    EXPECT_EQ(chip->RemoveChipHandler(&gHandler), 0);
  });
}

TEST(HostSerialChip, BytesReachTheHandlerAtTheSpeedsPace) {
  InWorld([] {
    THostSerialChip* chip = Attach();
    chip->SetSpeed(9600);
    const int client = Connect(HostSerialChipPort());
    Wait(20);
    std::string sent;
    // The values run from '0' to 'o' and start over after 64 bytes, so a lost or swapped byte
    // changes the string.
    for (int i = 0; i < 96; ++i)
      sent.push_back(static_cast<char>('0' + i % 64));
    // All bytes are written in one go; the spacing measured below is therefore the chip's own.
    ASSERT_EQ(write(client, sent.data(), sent.size()), 96);
    Wait(300);
    EXPECT_EQ(gHandler.received, sent);
    ASSERT_EQ(gHandler.receivedAt.size(), 96u);
    // 960 bytes a second: the last byte about 99 ms after the first, about five a service.
    const double spread = static_cast<double>(gHandler.receivedAt.back() - gHandler.receivedAt.front()) /
                          kHostSerialUnitsPerSecond;
    // 95 gaps at 960 bytes a second make about 0.099 s. The margins allow for bytes that arrive in
    // groups, which moves the first and last reading by a few milliseconds.
    EXPECT_GT(spread, 0.090);
    EXPECT_LT(spread, 0.110);
    // 96 bytes in about 20 services give 4.8 a service.
    const double perService = 96.0 / static_cast<double>(gHandler.services.size());
    EXPECT_GT(perService, 4.0);
    EXPECT_LT(perService, 6.0);

    // Below 10 bits a second: a byte a second.
    gHandler.received.clear();
    gHandler.receivedAt.clear();
    chip->SetSpeed(5);
    ASSERT_EQ(write(client, "abc", 3), 3);
    // 2.5 s lie between the second byte and the third, so exactly two have arrived; one more
    // second passes the third.
    Wait(2500);
    EXPECT_EQ(gHandler.received, "ab");
    Wait(1000);
    EXPECT_EQ(gHandler.received, "abc");
    close(client);
    EXPECT_EQ(chip->RemoveChipHandler(&gHandler), 0);
  });
}

TEST(HostSerialChip, AFullRingStopsReadingAndTheConnectionHoldsThePeerBack) {
  InWorld([] {
    // At 10 bits a second the handler takes a byte a second: the ring fills.
    THostSerialChip* chip = Attach();
    chip->SetSpeed(10);
    const int client = Connect(HostSerialChipPort());
    Wait(20);
    // The peer writes until its connection holds it back.
    std::string sent;
    char piece[4096];
    // The limit of 64 MiB only ends the loop if the peer is not held back; the size check below
    // then fails.
    for (long total = 0; total < (64L << 20); total += static_cast<long>(sizeof piece)) {
      for (size_t i = 0; i < sizeof piece; ++i)
        piece[i] = static_cast<char>((total + static_cast<long>(i)) * 7 % 251);
      const ssize_t taken = write(client, piece, sizeof piece);
      // A full connection makes the non-blocking write fail, and that is the normal way out.
      if (taken <= 0) break;
      // A write may take only part of a piece, so `sent`, not `total`, is the record of what the
      // peer really wrote.
      sent.append(piece, static_cast<size_t>(taken));
      // After each 64 pieces (256 KiB) the world gets 5 ms to move bytes from the socket into the
      // ring. Without these waits the socket buffers alone could stop the peer.
      if (total % (64 * 4096) == 0) Wait(5);
    }
    Wait(50);
    EXPECT_EQ(chip->rxCount, static_cast<uint64_t>(kHostSerialRingSize)) << "the ring is full";
    EXPECT_LT(sent.size(), static_cast<size_t>(64L << 20)) << "the peer was held back";
    // The waits add up to at most about 1.4 s, so at a byte a second fewer than four bytes can
    // have come through.
    EXPECT_LT(gHandler.received.size(), 4u);
    // At full speed the handler gets every byte in order.
    chip->SetSpeed(115200000);
    // The loop ends when all bytes have arrived, or after 80 s of simulated time if some are lost.
    for (int turn = 0; turn < 4000 && gHandler.received.size() < sent.size(); ++turn)
      Wait(20);
    EXPECT_EQ(gHandler.received.size(), sent.size());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
    EXPECT_TRUE(gHandler.received == sent) << "every byte, in order";
    close(client);
    EXPECT_EQ(chip->RemoveChipHandler(&gHandler), 0);
  });
}

TEST(HostSerialChip, BytesPutGoToThePeerOrAreDroppedWithoutOne) {
  InWorld([] {
    THostSerialChip* chip = Attach();
    gHandler.toSend = "nobody hears";
    chip->PutByte('n');
    gHandler.toSend.erase(0, 1);
    Wait(20);
    // Dropped bytes count as sent, so a writer does not hang when nobody is connected.
    EXPECT_TRUE(chip->AllSent());
    EXPECT_TRUE(gHandler.toSend.empty()) << "the handler was asked for every byte";
    const int client = Connect(HostSerialChipPort());
    Wait(20);
    // A client that connects later gets none of them: the bytes were discarded, not kept for it.
    EXPECT_EQ(Take(client), "");
    gHandler.toSend = "hello, peer";
    chip->PutByte('h');
    gHandler.toSend.erase(0, 1);
    Wait(20);
    EXPECT_EQ(Take(client), "hello, peer");
    EXPECT_TRUE(chip->AllSent());
    // Without a handler bytes wait, until WaitForAllSent polls.
    EXPECT_EQ(chip->RemoveChipHandler(&gHandler), 0);
    // With the handler gone no interrupt drives the transmitter: 'x' is still unsent after 20 ms,
    // and WaitForAllSent has to push it out.
    chip->PutByte('x');
    Wait(20);
    EXPECT_FALSE(chip->AllSent());
    chip->WaitForAllSent();
    EXPECT_TRUE(chip->AllSent());
    EXPECT_EQ(Take(client), "x");
    close(client);
  });
}

TEST(HostSerialChip, TheAsyncSerialToolTalksToATCPClient) {
  InWorld([] {
    const int client = Connect(HostSerialChipPort());
    ToolClient tool(StartTool<TAsyncSerTool>("aser"));
    // Open, bind and connect are queued in this order, and Drain lets the tool work through them
    // before data is sent.
    tool.Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
    tool.Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
    tool.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    tool.Drain();
    Transfers transfers;
    Bytes data;
    // Steps of 3 reach all 256 byte values within the first 256 bytes (i = 85 gives 256, stored as
    // 0), so zero and control bytes must pass unchanged too.
    for (int i = 0; i < 300; ++i)
      data.push_back(static_cast<uint8_t>(i * 3 + 1));
    transfers.Put(tool, "put", data);
    tool.Drain();
    std::string got;
    // Output is paced, so the client collects it in parts, for at most 2 s of simulated time.
    for (int turn = 0; turn < 200 && got.size() < data.size(); ++turn) {
      Wait(10);
      got += Take(client);
    }
    EXPECT_EQ(got, std::string(data.begin(), data.end()));
    // The get is posted before the client writes, so a buffer is waiting. `in` refers to storage
    // that `transfers` keeps, which must live until the check.
    Buffer& in = transfers.Get(tool, "get", 5);
    ASSERT_EQ(write(client, "12345", 5), 5);
    tool.Drain();
    EXPECT_EQ(in.storage, (Bytes{'1', '2', '3', '4', '5'}));
    tool.Control("close", kCommToolClose);
    tool.Drain();
    close(client);
  });
}

TEST(HostSerialChip, GPSModeTakesAChipOverAndGivesItBack) {
  InWorld([] {
    char error[128];
    ASSERT_TRUE(HostGPSStart("sim:50,8", error, sizeof error)) << error;
    THostSerialChip* chip = Attach();
    const uint16_t port = HostSerialChipPort();
    int client = Connect(port);
    Wait(20);
    ASSERT_EQ(gHandler.statusChanges, 1);
    EXPECT_EQ(HostSerialChipSetGPS(kHWLocExternalSerial), 0);
    EXPECT_FALSE(HostSerialChipListening());
    EXPECT_EQ(HostSerialChipGPS(), kHWLocExternalSerial);
    EXPECT_TRUE(HostGPSPlugged());
    // The link bits stay set although the TCP peer was closed: the GPS stream now counts as the
    // peer.
    EXPECT_EQ(chip->GetSerialStatus() & kHostSerialLinkBits, kHostSerialLinkBits);
    EXPECT_EQ(HostSerialChipSetGPS(kHWLocExternalSerial), 0) << "already carrying it";
    // The peer is gone; the sentences arrive as received bytes (the world's clock waits for them).
    for (int turn = 0; turn < 400 && gHandler.received.find("$GPRMC") == std::string::npos; ++turn) {
      // The sentences come in real time while Wait moves only the simulated clock, so each turn
      // spends 10 ms of both, up to about 4 s.
      usleep(10000);
      Wait(10);
    }
    // The loop waited for $GPRMC only, so this check relies on a $GPGGA sentence coming before it
    // in the stream.
    EXPECT_NE(gHandler.received.find("$GPGGA,"), std::string::npos) << gHandler.received;
    EXPECT_EQ(Take(client), "");
    close(client);
    // What the handheld writes goes to the GPS service.
    gHandler.toSend = "$PRWIIRST\r\n";
    chip->PutByte('$');
    gHandler.toSend.erase(0, 1);
    Wait(20);
    EXPECT_TRUE(chip->AllSent());

    // The stream moves to the modem's port: a chip is made there, the external one listens again.
    EXPECT_EQ(HostSerialChipSetGPS(kHWLocBuiltInModem), 0);
    // Null here would mean no chip was made for the modem's location.
    ASSERT_NE(gHostSerialChip2, nullptr);
    EXPECT_EQ(HostSerialChipGPS(), kHWLocBuiltInModem);
    EXPECT_TRUE(HostSerialChipListening());
    EXPECT_EQ(HostSerialChipSetGPS(0), 0);
    EXPECT_EQ(HostSerialChipGPS(), 0u);
    EXPECT_FALSE(HostGPSPlugged());
    EXPECT_EQ(HostSerialChipPort(), port);
    // The moves between GPS and TCP may raise status changes of their own, so only the difference
    // made by the new client is checked.
    const long changes = gHandler.statusChanges;
    client = Connect(port);
    Wait(20);
    EXPECT_EQ(gHandler.statusChanges, changes + 1) << "a new peer on the same port";
    close(client);
    EXPECT_EQ(chip->RemoveChipHandler(&gHandler), 0);
  });
}

}  // namespace
}  // namespace host_serial_chip_test
