// The test platform for the host mesh node. HostMeshRun never returns and keeps its state for the whole
// process, so each scenario runs a node in a child process of the test program: blobs in a directory,
// a radio that sends its frames over local UDP to a loopback medium (or nowhere), a recording power
// switch and a seeded random source. The loopback medium is a small process of its own that relays the
// frames between the children with LoRa airtimes, collisions and a seeded loss rate.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mesh/lib/Identity.h"
#include "mesh/node/HostMesh.h"

namespace mesh_node_harness {

// A fresh directory, removed with its files at the end.
class BlobDirectory {
 public:
  BlobDirectory();
  ~BlobDirectory();
  BlobDirectory(const BlobDirectory&) = delete;
  BlobDirectory& operator=(const BlobDirectory&) = delete;
  const std::string& path() const { return path_; }
  bool Has(const std::string& name) const;
  std::vector<uint8_t> Read(const std::string& name) const;
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  void Remove(const std::string& name) const;

 private:
  std::string path_;
};

// The relay between the nodes' radios, in a process of its own.
class LoopbackMedium {
 public:
  LoopbackMedium(double lossRate, uint32_t seed);
  ~LoopbackMedium();
  LoopbackMedium(const LoopbackMedium&) = delete;
  LoopbackMedium& operator=(const LoopbackMedium&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The airtime of a frame of `length` bytes on the loopback medium (a fast LoRa setting, so that a
// scenario takes well under a second of air).
uint32_t LoopbackAirtime(int length);

struct SNodeOptions {
  std::string directory;
  uint32_t seed = 1;
  int relayPort = 0;  // 0: frames sent go nowhere
  const char* defaultName = nullptr;
  bool start = true;         // run the node before the body (else the body calls StartNode)
  bool willRun = true;       // HostMeshWillRun before the node starts
  bool powerSwitch = false;  // install the recording switch
  bool powered = true;       // with the switch: powered at start
  bool startRadioFails = false;
  int failLoads = 0;       // the first this many loadBlob calls of "identity" fail
  bool failSaves = false;  // saves store nothing from the start (Record().failSaves)
};

// What the child's platform recorded; readable in the body.
struct SChildRecord {
  std::atomic<int> switchedOn{0};
  std::atomic<int> switchedOff{0};
  std::atomic<bool> refuseSwitchOn{false};
  std::atomic<int> radioStarts{0};
  std::atomic<int> radioStops{0};
  std::atomic<int> framesSent{0};
  std::atomic<uint64_t> randomBytes{0};
  std::atomic<bool> failSaves{false};  // saves store nothing (a full disk)
  std::atomic<int> saves{0};           // saves finished (the blob renamed into place)
};
SChildRecord& Record();

// Runs `body` in a child with a node set up by `options`; answers true when the child ended without a
// failed expectation (its failures print as it runs).
bool RunNodeChild(const SNodeOptions& options, const std::function<void()>& body);
// The same in two halves, for several nodes at once: the child's process id, and whether it passed.
pid_t SpawnNodeChild(const SNodeOptions& options, const std::function<void()>& body);
bool WaitNodeChild(pid_t child);
void StartNode();  // in the body, when options.start was false

// Barriers between children through files in a shared directory: Arrive marks `name`, WaitForAll
// waits until `name`-0 to `name`-(count - 1) are all marked.
void Arrive(const std::string& directory, const std::string& name);
bool WaitForAll(const std::string& directory, const std::string& name, int count, double seconds = 20);

// Waits, polling, until `done` holds; false after `seconds` (a hang detector far above need).
bool WaitFor(const std::function<bool()>& done, double seconds = 20);
HostMeshStatusInfo Status();
// Waits until the status state is on or off (start-up finished).
bool WaitUntilUp();

// The identity a seed gives, and its public key as 64 hex digits.
mesh::LocalIdentity IdentityOf(uint32_t seed);
std::string KeyHexOf(const mesh::LocalIdentity& identity);
// Stores an identity blob of 96 bytes in the directory.
void ProvideIdentity(const BlobDirectory& directory, const mesh::LocalIdentity& identity);

}  // namespace mesh_node_harness
