// What the store tests share: a scratch directory, host stores made straight from their class record,
// whole files as strings, "VHS1" files and package images built byte by byte, and the contents of a
// store read back through its interface.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "stores/HostStore.h"
#include "stores/PackageStore.h"
#include "stores/StoreErrors.h"

// A directory made for one test and removed with everything in it afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    // A memory file system when there is one: the stores sync every save, which costs nothing there.
    const char* base = std::getenv("TMPDIR");
    if (access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/stores-test-XXXXXX";
    fPath = pattern;
    if (mkdtemp(fPath.data()) == nullptr) ADD_FAILURE() << "no scratch directory";
  }
  ~ScratchDirectory() {
    std::string command = "rm -rf '" + fPath + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "scratch directory not removed";
  }
  std::string File(const std::string& name) const { return fPath + "/" + name; }

 private:
  std::string fPath;
};

inline bool FileExists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// In one read (the model tests read a backing file after every step).
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Big-endian words appended to a byte string.
inline std::string Words(std::initializer_list<uint32_t> words) {
  std::string bytes;
  for (uint32_t word : words) {
    bytes.push_back(static_cast<char>(word >> 24));
    bytes.push_back(static_cast<char>(word >> 16));
    bytes.push_back(static_cast<char>(word >> 8));
    bytes.push_back(static_cast<char>(word));
  }
  return bytes;
}

// A "VHS1" header: next id, size limit and record count.
inline std::string HostStoreHeader(uint32_t nextId, uint32_t count, uint32_t sizeLimit = 4194304) {
  return "VHS1" + Words({nextId, sizeLimit, count});
}
// A record whose size word is the length of its bytes.
inline std::string HostStoreRecord(uint32_t id, const std::string& bytes) {
  return Words({id, static_cast<uint32_t>(bytes.size())}) + bytes;
}

// Deletes through the interface: the protocol glue runs the store's own `Delete`, its destructor and
// releases its block (the implementation's `Delete` alone would only clean up).
struct HostStoreDeleter {
  void operator()(THostStore* store) const { static_cast<TStore*>(store)->Delete(); }
};
using HostStorePtr = std::unique_ptr<THostStore, HostStoreDeleter>;

// A host store of the given size limit, initialised as the set-up does and not yet formatted.
inline HostStorePtr MakeHostStore(unsigned long sizeLimit = 4194304) {
  HostStorePtr store(NewProtocolFrom<THostStore>(THostStore::kClassInfo));
  store->Init(nullptr, sizeLimit, 0, 0, kStoreInitStoreDriver, nullptr);
  return store;
}

// Every live object of a store and its bytes, found through `NextObject`.
inline std::map<unsigned long, std::string> StoreContents(TStore* store) {
  std::map<unsigned long, std::string> contents;
  unsigned long id = 0;
  while (store->NextObject(id, &id) == 0 && id != 0) {
    long size = -1;
    EXPECT_EQ(store->GetObjectSize(id, &size), 0) << "object " << id;
    std::string bytes(static_cast<size_t>(size), '\0');
    EXPECT_EQ(store->Read(id, 0, bytes.data(), size), 0) << "object " << id;
    contents[id] = bytes;
  }
  return contents;
}

// The next id that a store file's header gives.
inline unsigned long FileNextId(const std::string& path) {
  std::string bytes = ReadWholeFile(path);
  if (bytes.size() < 8) return 0;
  auto byte = [&](size_t k) { return static_cast<unsigned long>(static_cast<unsigned char>(bytes[k])); };
  return byte(4) << 24 | byte(5) << 16 | byte(6) << 8 | byte(7);
}
