// A flash in memory for the flash store's tests: a `TFlash` over a byte array that programs writes as
// flash does (bits only turn from 1 to 0), with failures to inject: a write that leaves one byte
// untouched, a driver that answers busy a number of times, erases that fail.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "stores/flash/Flash.h"
#include "tests/support/UnderSanitizer.h"

// A flash image is megabytes, and the power-cut tests start thousands of flashes: a flash that goes
// leaves its buffer here for the next one, which copies its image in without mapping, faulting in and
// unmapping a new block each time (under the sanitizers every large block is mapped anew). The pool
// is never destroyed, so that a flash that outlives the others (a static one, taken down at exit) can
// still leave its buffer.
struct SpareFlashImages {
  std::mutex lock;
  std::vector<std::vector<char>> buffers;
  static SpareFlashImages& Get() {
    static SpareFlashImages* spare = new SpareFlashImages;
    return *spare;
  }
  std::vector<char> Take() {
    std::lock_guard<std::mutex> hold(lock);
    if (buffers.empty()) return {};
    std::vector<char> buffer = std::move(buffers.back());
    buffers.pop_back();
    return buffer;
  }
  void Leave(std::vector<char>& buffer) {
    if (buffer.capacity() < 65536) return;
    std::lock_guard<std::mutex> hold(lock);
    if (buffers.size() < 4) buffers.push_back(std::move(buffer));
  }
};

class TMemoryFlash : public TSocketlessFlash {
 public:
  TMemoryFlash(unsigned long blockSize, unsigned long blocks)
      : bytes(SpareFlashImages::Get().Take()), fBlockSize(blockSize) {
    bytes.assign(blockSize * blocks, static_cast<char>(0xFF));
  }
  // Over a copy of an existing image.
  TMemoryFlash(unsigned long blockSize, const std::vector<char>& image)
      : bytes(SpareFlashImages::Get().Take()), fBlockSize(blockSize) {
    bytes.assign(image.begin(), image.end());
  }
  // Over an existing image, taken as it is.
  TMemoryFlash(unsigned long blockSize, std::vector<char>&& image)
      : bytes(std::move(image)), fBlockSize(blockSize) {}
  TMemoryFlash(const TMemoryFlash&) = delete;
  TMemoryFlash& operator=(const TMemoryFlash&) = delete;
  ~TMemoryFlash() { SpareFlashImages::Get().Leave(bytes); }

  std::vector<char> bytes;
  long writes = 0;         // writes applied
  long failWrite = -1;     // the write (counted from 0) whose first byte is not programmed
  long busyAnswers = 0;    // answers of -10065 still to give before writing
  long eraseFailures = 0;  // erases still to fail
  long erases = 0;
  bool writeProtected = false;
  unsigned long attributes = 0x10;
  // A power cut: from the cut-th word written or erase on (counting from 0), nothing is applied.
  long cutAt = -1;
  long events = 0;

  long Read(unsigned long address, unsigned long length, char* buffer) override {
    if (address + length > bytes.size()) return -10562;
    std::memcpy(buffer, bytes.data() + address, length);
    return 0;
  }
  long Write(unsigned long address, unsigned long length, char* buffer) override {
    if (address + length > bytes.size()) return -10562;
    if (busyAnswers > 0) {
      --busyAnswers;
      return -10065;
    }
    bool torn = writes++ == failWrite;
    for (unsigned long i = torn ? 1 : 0; i < length; ++i) {
      if (i % 4 == 0 && !Applies()) break;
      bytes[address + i] = static_cast<char>(bytes[address + i] & buffer[i]);
    }
    return 0;
  }
  long Erase(unsigned long address) override {
    ++erases;
    if (!Applies()) return 0;
    if (eraseFailures > 0) {
      --eraseFailures;
      return -10555;
    }
    unsigned long start = address / fBlockSize * fBlockSize;
    std::fill(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(start + fBlockSize),
              static_cast<char>(0xFF));
    return 0;
  }
  long GetWriteProtected(unsigned char* isProtected) override {
    *isProtected = writeProtected ? 1 : 0;
    return 0;
  }
  unsigned long GetAttributes() override { return attributes; }
  unsigned long GetTotalSize() override { return bytes.size(); }
  unsigned long GetEraseRegionSize() override { return fBlockSize; }
  long Copy(unsigned long from, unsigned long to, unsigned long length) override {
    std::vector<char> data(bytes.begin() + static_cast<long>(from),
                           bytes.begin() + static_cast<long>(from + length));
    return Write(to, length, data.data());
  }
  bool IsVirgin(unsigned long address, unsigned long length) override {
    return std::all_of(bytes.begin() + static_cast<long>(address),
                       bytes.begin() + static_cast<long>(address + length),
                       [](char c) { return c == static_cast<char>(0xFF); });
  }

 private:
  bool Applies() {
    bool applies = cutAt < 0 || events < cutAt;
    ++events;
    return applies;
  }

  unsigned long fBlockSize;
};

#include "stores/flash/FlashStore.h"

// A flash store formatted on 4 MB of memory flash; `Remount` starts a store over it afresh.
struct FormattedFlashStore {
  TMemoryFlash flash{131072, 32};
  TFlashStore store;
  FormattedFlashStore() {
    EXPECT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
    EXPECT_EQ(store.Format(), 0);
  }
  long Remount() {
    EXPECT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
    return store.Mount();
  }
};

#include <functional>
#include <map>
#include <memory>
#include <string>

// Every object of the model reads back whole from the store, with its size.
inline void ExpectModel(TFlashStore& store, const std::map<unsigned long, std::string>& model) {
  for (const auto& [id, data] : model) {
    long size = -1;
    ASSERT_EQ(store.GetObjectSize(id, &size), 0) << id;
    ASSERT_EQ(size, static_cast<long>(data.size())) << id;
    std::string back(data.size(), '\0');
    ASSERT_EQ(store.Read(id, 0, back.data(), static_cast<long>(back.size())), 0);
    ASSERT_EQ(back, data) << id;
  }
}

// A script of store operations for the cut tests. The ids it hands out are filled in as it runs (0
// until made), so that a run cut short and one that was not name the same objects.
struct FlashScript {
  std::vector<std::function<void(TFlashStore&)>> steps;
  std::shared_ptr<std::vector<unsigned long>> ids;
  explicit FlashScript(size_t objects) : ids(std::make_shared<std::vector<unsigned long>>(objects, 0)) {}
};

// A store over 1 MB of memory flash, mounted by `Attach`.
struct CutFlashStore {
  CutFlashStore() = default;
  explicit CutFlashStore(const std::vector<char>& image) : flash(131072, image) {}
  TMemoryFlash flash{131072, 8};
  TFlashStore store;
  long Attach() {
    EXPECT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
    return store.Mount();
  }
};

using FlashObjects = std::map<unsigned long, std::string>;

// The objects of `ids` that a store shows, with their bytes (ids it does not find are left out).
inline FlashObjects VisibleObjects(TFlashStore& store, const std::vector<unsigned long>& ids) {
  FlashObjects objects;
  for (unsigned long id : ids) {
    long size = 0;
    if (id == 0 || store.GetObjectSize(id, &size) != 0) continue;
    std::string data(static_cast<size_t>(size), '\0');
    EXPECT_EQ(store.Read(id, 0, data.data(), size), 0) << "object " << id;
    objects[id] = data;
  }
  return objects;
}

// An object's bytes through the store's operations; "<none>" when it is not there.
inline std::string ReadAll(TFlashStore& store, unsigned long id) {
  long size = 0;
  if (store.GetObjectSize(id, &size) != 0) return "<none>";
  std::string data(static_cast<size_t>(size), '\0');
  EXPECT_EQ(store.Read(id, 0, data.data(), size), 0) << "object " << id;
  return data;
}

// A store over a copy of a flash image, mounted as after a restart. With `recoveryCut` the recovery
// check runs with the power cut at that write of its own, and the image it leaves is the result.
struct RestartedFlashStore {
  TMemoryFlash flash;
  TFlashStore store;
  explicit RestartedFlashStore(const std::vector<char>& image, unsigned long blockSize = 131072)
      : flash(blockSize, image) {
    EXPECT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
    EXPECT_EQ(store.Mount(), 0);
  }
  // Runs the recovery check; answers how many writes and erases it made.
  long Recover(long recoveryCut = -1) {
    long before = flash.events;
    flash.cutAt = recoveryCut < 0 ? -1 : before + recoveryCut;
    long result = store.RecoveryCheck(true);
    if (recoveryCut < 0) {
      EXPECT_EQ(result, 0);
      unsigned char needsFormat = 1;
      store.NeedsFormat(&needsFormat);
      EXPECT_EQ(needsFormat, 0);
    }
    return flash.events - before;
  }
};

// What a restart shows of an image: mounted, recovered, the objects of `ids`.
inline FlashObjects RecoveredObjects(const std::vector<char>& image, const std::vector<unsigned long>& ids) {
  RestartedFlashStore restarted(image);
  restarted.Recover();
  return VisibleObjects(restarted.store, ids);
}
