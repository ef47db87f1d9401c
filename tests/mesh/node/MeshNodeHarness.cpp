// The mesh node's test platform and the loopback medium's relay process.
#include "MeshNodeHarness.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "MeshSimulation.h"
#include "mesh/lib/Dispatcher.h"

namespace mesh_node_harness {

namespace fs = std::filesystem;

// Runs mesh nodes in forked child processes and joins them over loopback UDP through a relay
// process that imitates a shared radio channel. SpawnNodeChild fills the host platform with
// file-backed blobs, a socket radio and counters, starts the node's thread if asked, runs the
// test's body and reports through the exit status, which WaitNodeChild turns into a bool. A
// LoopbackMedium must exist before the children that use its port. Children share no memory after
// the fork, so they meet through marker files, written by Arrive and awaited by WaitForAll.
BlobDirectory::BlobDirectory() {
  char pattern[] = "/tmp/mesh-node-XXXXXX";
  const char* made = mkdtemp(pattern);
  path_ = made != nullptr ? made : "/tmp";
}

BlobDirectory::~BlobDirectory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

bool BlobDirectory::Has(const std::string& name) const {
  return fs::exists(path_ + "/" + name);
}

// A missing file gives an empty vector, just as an empty file does; use Has to tell them apart.
std::vector<uint8_t> BlobDirectory::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BlobDirectory::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void BlobDirectory::Remove(const std::string& name) const {
  std::error_code ignored;
  fs::remove(path_ + "/" + name, ignored);
}

// --- The loopback medium ---

namespace {

// The sending radio and the relay both time frames with these settings, so a node finishes sending
// about when the relay ends the frame.
constexpr mesh_simulation::LoRaSettings kLoopbackLoRa = {7, 500000, 5};

int64_t RealMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// The relay: every datagram from a node is a frame on the air (an empty one only announces the node);
// it reaches every other node when its airtime is over, unless another frame overlapped it there, the
// receiver was sending meanwhile, or the seeded loss took it.
[[noreturn]] void RelayMain(int fd, double lossRate, uint32_t seed) {
  struct STransmission {
    size_t sender;
    std::vector<uint8_t> bytes;
    int64_t start, end;
  };
  struct SDelivery {
    size_t transmission;
    size_t receiver;
    bool lost;
  };
  std::vector<sockaddr_in> nodes;
  // Entries are never removed, because pending refers to them by index.
  std::vector<STransmission> air;
  std::vector<SDelivery> pending;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (;;) {
    int64_t now = RealMillis();
    // Sleeps until the earliest pending frame ends, at most 50 ms and not at all if one is
    // overdue: ends 12 and 30 ms away give 12.
    int wait = 50;
    for (const SDelivery& delivery : pending)
      wait = static_cast<int>(
          std::min<int64_t>(wait, std::max<int64_t>(0, air[delivery.transmission].end - now)));
    pollfd poller{fd, POLLIN, 0};
    poll(&poller, 1, wait);
    uint8_t frame[512];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t got;
    // Takes every waiting datagram before delivering any. An empty announcement returns 0, so the
    // loop must run on >= 0 and stop only at -1.
    while ((got = recvfrom(fd, frame, sizeof frame, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                           &fromLength)) >= 0) {
      size_t sender = nodes.size();
      for (size_t i = 0; i < nodes.size(); ++i)
        if (SameAddress(nodes[i], from)) sender = i;
      if (sender == nodes.size()) nodes.push_back(from);
      // recvfrom overwrites the length, so it is reset before the next call.
      fromLength = sizeof from;
      if (got == 0) continue;
      now = RealMillis();
      STransmission t{sender, std::vector<uint8_t>(frame, frame + got), now,
                      now + mesh_simulation::TimeOnAir(kLoopbackLoRa, static_cast<int>(got))};
      air.push_back(t);
      size_t index = air.size() - 1;
      // A radio hears nothing while it sends.
      for (SDelivery& other : pending)
        if (other.receiver == sender && air[other.transmission].end > now) other.lost = true;
      // Only nodes already heard from are receivers, which is why each radio announces itself when
      // it is built.
      for (size_t receiver = 0; receiver < nodes.size(); ++receiver) {
        if (receiver == sender) continue;
        // Drawn once per receiver, so one frame can reach one node and miss another.
        bool lost = unit(random) < lossRate;
        // Overlaps at this receiver: frames from others still to arrive there, and its own sending.
        for (SDelivery& other : pending) {
          const STransmission& o = air[other.transmission];
          // A frame that ends exactly when this one starts does not collide with it, even if its
          // delivery is still in the list.
          if (o.end <= t.start) continue;
          if (other.receiver == receiver) {
            // Both frames are lost at this receiver, the earlier one too; other receivers are
            // judged separately.
            other.lost = true;
            lost = true;
          }
          // The receiver's own sending shows up here as its frame's pending deliveries to other
          // nodes.
          if (o.sender == receiver) lost = true;
        }
        pending.push_back(SDelivery{index, receiver, lost});
      }
    }
    now = RealMillis();
    for (size_t i = 0; i < pending.size();) {
      const STransmission& t = air[pending[i].transmission];
      if (t.end > now) {
        ++i;
        continue;
      }
      // Lost deliveries also stay in the list until their airtime ends, because they can still
      // collide with later frames.
      if (!pending[i].lost) {
        const sockaddr_in& to = nodes[pending[i].receiver];
        sendto(fd, t.bytes.data(), t.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      }
      // Erasing moves the next entry to position i, so i advances only for entries that are kept.
      pending.erase(pending.begin() + static_cast<long>(i));
    }
  }
}

// The port is left at 0 so that the system picks a free one; getsockname then tells which.
int LocalSocket(int* port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

uint32_t LoopbackAirtime(int length) {
  return mesh_simulation::TimeOnAir(kLoopbackLoRa, length);
}

LoopbackMedium::LoopbackMedium(double lossRate, uint32_t seed) {
  // Bound before the fork, so the parent knows the port at once and datagrams sent before the
  // relay runs wait in the socket.
  int fd = LocalSocket(&port_);
  pid_ = fork();
  // RelayMain never returns, so the child cannot fall through into the test's code.
  if (pid_ == 0) RelayMain(fd, lossRate, seed);
  close(fd);
}

LoopbackMedium::~LoopbackMedium() {
  if (pid_ > 0) {
    // The relay loops forever and has to be killed; waitpid then reaps it so that no zombie
    // remains.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// --- The child's platform ---

namespace {

SChildRecord gRecord;
SNodeOptions gOptions;
std::mt19937 gChildRandom;
// Guards gChildRandom, as std::mt19937 may not be used from several threads at once.
std::mutex gChildRandomLock;
std::atomic<int> gIdentityLoads{0};

class LoopbackRadio : public mesh::Radio {
 public:
  // Port 0 means a node with no relay: its frames are still timed and counted but go nowhere.
  explicit LoopbackRadio(int relayPort) {
    int unused;
    fd_ = LocalSocket(&unused);
    relay_.sin_family = AF_INET;
    relay_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    relay_.sin_port = htons(static_cast<uint16_t>(relayPort));
    hasRelay_ = relayPort != 0;
    if (hasRelay_) sendto(fd_, "", 0, 0, reinterpret_cast<const sockaddr*>(&relay_), sizeof relay_);
  }
  void begin() override {}
  int receiveRaw(uint8_t* buf, int max) override {
    ssize_t got = recv(fd_, buf, static_cast<size_t>(max), MSG_DONTWAIT);
    // Nothing waiting (-1) and an empty datagram both become 0, meaning no frame.
    return got > 0 ? static_cast<int>(got) : 0;
  }
  uint32_t estimateAirtime(int len) override { return LoopbackAirtime(len); }
  float scorePacket(float, int) override { return 1.0f; }
  bool startTransmit(const uint8_t* bytes, int len) override {
    // Stays refused after the airtime is over until finishTransmit is called.
    if (transmitting_) return false;
    transmitting_ = true;
    transmitEnd_ = RealMillis() + LoopbackAirtime(len);
    ++gRecord.framesSent;
    // The frame goes to the relay at the start of its airtime; the relay holds it until the end.
    if (hasRelay_)
      sendto(fd_, bytes, static_cast<size_t>(len), 0, reinterpret_cast<const sockaddr*>(&relay_),
             sizeof relay_);
    return true;
  }
  bool isTransmitDone() override { return transmitting_ && RealMillis() >= transmitEnd_; }
  void finishTransmit() override { transmitting_ = false; }
  void loop() override {}
  int getNoiseFloor() const override { return -118; }
  void calibrateNoiseFloor(int) override {}
  void setChannelSensing(bool) override {}
  void resetGainControl() override {}
  bool isListening() override { return !transmitting_; }
  // The node never finds the channel busy, so frames from several nodes may overlap and are
  // resolved in the relay.
  bool isChannelBusy() override { return false; }
  float getLastRssi() const override { return -71.0f; }
  float getLastSnr() const override { return 9.5f; }

 private:
  int fd_;
  sockaddr_in relay_{};
  bool hasRelay_;
  bool transmitting_ = false;
  int64_t transmitEnd_ = 0;
};

int StartRadio(void*, const HostMeshRadioSettings*) {
  ++gRecord.radioStarts;
  return gOptions.startRadioFails ? 0 : 1;
}

void StopRadio(void*) {
  ++gRecord.radioStops;
}

int LoadBlob(void*, const char* name, void* buffer, size_t* size) {
  // Only loads of "identity" are counted, because the name is tested first. With failLoads at 2,
  // the first two fail and the third reads the file.
  if (std::strcmp(name, "identity") == 0 && gIdentityLoads++ < gOptions.failLoads) return 0;
  std::ifstream in(gOptions.directory + "/" + name, std::ios::binary);
  if (!in) return 0;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // On entry *size is the buffer's capacity, on return the blob's length. A blob that does not fit
  // is refused whole, not cut.
  if (bytes.size() > *size) return 0;
  std::memcpy(buffer, bytes.data(), bytes.size());
  *size = bytes.size();
  return 1;
}

void SaveBlob(void*, const char* name, const void* buffer, size_t size) {
  // A save told to fail writes nothing but is still counted below, so saves counts attempts.
  if (!gRecord.failSaves.load()) {
    std::string path = gOptions.directory + "/" + name;
    {
      // The block closes the stream, and so flushes it, before the rename. Renaming over the old
      // file means a reader finds either the whole old blob or the whole new one.
      std::ofstream out(path + ".new", std::ios::binary | std::ios::trunc);
      out.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(size));
    }
    std::rename((path + ".new").c_str(), path.c_str());
  }
  ++gRecord.saves;  // counted once the blob is in place, so that a child may end as soon as it sees it
}

bool PowerSwitch(bool on) {
  if (on) {
    // A refused switch-on is not counted; switching off always succeeds.
    if (gRecord.refuseSwitchOn.load()) return false;
    ++gRecord.switchedOn;
  } else {
    ++gRecord.switchedOff;
  }
  return true;
}

void RandomSource(void* buffer, unsigned long length) {
  std::lock_guard<std::mutex> hold(gChildRandomLock);
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (unsigned long i = 0; i < length; ++i)
    bytes[i] = static_cast<uint8_t>(gChildRandom());
  gRecord.randomBytes += length;
}

HostMeshPlatform gChildPlatform;

}  // namespace

SChildRecord& Record() {
  return gRecord;
}

// The thread is never joined: the child ends with _exit while it may still be running.
// gChildPlatform is a global, so the pointer stays valid throughout.
void StartNode() {
  std::thread([] { HostMeshRun(&gChildPlatform); }).detach();
}

bool RunNodeChild(const SNodeOptions& options, const std::function<void()>& body) {
  return WaitNodeChild(SpawnNodeChild(options, body));
}

pid_t SpawnNodeChild(const SNodeOptions& options, const std::function<void()>& body) {
  // Text still buffered at the fork would be copied into the child and printed twice.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    gOptions = options;
    gChildRandom.seed(options.seed);
    gChildPlatform = HostMeshPlatform{};
    gChildPlatform.radio = new LoopbackRadio(options.relayPort);
    gChildPlatform.startRadio = StartRadio;
    gChildPlatform.stopRadio = StopRadio;
    gChildPlatform.loadBlob = LoadBlob;
    gChildPlatform.saveBlob = SaveBlob;
    gChildPlatform.defaultName = options.defaultName;
    // The platform, options and random source are all in place before StartNode's thread begins to
    // use them.
    HostMeshSetRandomSource(RandomSource);
    gRecord.failSaves = options.failSaves;
    if (options.powerSwitch) HostMeshSetPowerSwitch(PowerSwitch, options.powered);
    if (options.willRun) HostMeshWillRun();
    if (options.start) {
      StartNode();
      if (!WaitUntilUp()) ADD_FAILURE() << "the node did not start";
    }
    // Skips the body if the node did not start. A failure recorded in the current test before the
    // fork is copied into the child and skips it as well.
    if (!::testing::Test::HasFailure()) body();
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit runs no destructors, so the child's copies of the test's objects cannot delete a
    // directory or kill a relay the parent still uses. It does not flush stdio either, hence the
    // two calls above.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  return child;
}

// A failed fork and a child ended by a signal both count as failure.
bool WaitNodeChild(pid_t child) {
  if (child < 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Arrive(const std::string& directory, const std::string& name) {
  std::ofstream(directory + "/" + name) << "here";
}

// Waits for files name-0 to name-(count - 1), so each child has to pass Arrive the name with its
// own index added.
bool WaitForAll(const std::string& directory, const std::string& name, int count, double seconds) {
  return WaitFor(
      [&] {
        for (int i = 0; i < count; ++i)
          if (!fs::exists(directory + "/" + name + "-" + std::to_string(i))) return false;
        return true;
      },
      seconds);
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the deadline, so it is checked at least once even with a wait
  // of 0 seconds.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

HostMeshStatusInfo Status() {
  HostMeshStatusInfo status;
  HostMeshGetStatus(&status);
  return status;
}

// A node that is switched off counts as up too, but the state alone is not enough: its id must
// also be filled in.
bool WaitUntilUp() {
  return WaitFor([] {
    uint32_t state = Status().state;
    return (state == kMeshOn || state == kMeshOff) && Status().id[0] != 0;
  });
}

// The same seed gives the same identity in every process, so a test can work out another node's
// keys without asking it. Seeds whose private key fails validation are passed over for the next 32
// bytes.
mesh::LocalIdentity IdentityOf(uint32_t seed) {
  std::mt19937 random(seed);
  for (;;) {
    uint8_t bytes[32];
    for (uint8_t& byte : bytes)
      byte = static_cast<uint8_t>(random());
    mesh::LocalIdentity identity = mesh::LocalIdentity::fromSeed(bytes);
    if (mesh::LocalIdentity::validatePrivateKey(identity.prv_key)) return identity;
  }
}

std::string KeyHexOf(const mesh::LocalIdentity& identity) {
  // 64 digits and a terminator; each snprintf writes two digits and a terminator that the next one
  // overwrites.
  char hex[65];
  for (int i = 0; i < 32; ++i)
    std::snprintf(hex + 2 * i, 3, "%02X", identity.pub_key[i]);
  return hex;
}

// Has to run before the node starts, on the directory named in its options, since LoadBlob reads
// the identity from there.
void ProvideIdentity(const BlobDirectory& directory, const mesh::LocalIdentity& identity) {
  std::vector<uint8_t> blob(96);
  identity.writeTo(blob.data(), blob.size());
  directory.Write("identity", blob);
}

}  // namespace mesh_node_harness
