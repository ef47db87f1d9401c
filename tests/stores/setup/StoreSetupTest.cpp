// The store set-up at start-up. Mounting happens once per process, so each case runs in a child
// process of its own that starts the object system, mounts and prints what it found; the test compares
// the child's standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "interpreter/ObjectStartup.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "stores/setup/StoreSetup.h"
#include "tests/stores/StoreTestSupport.h"

namespace {

// Runs the body in a child process with standard error going to a file; answers what it wrote, and
// "exit <status>" on a last line when the body did not end with status 0.
template <class Body>
std::string StandardErrorOfChild(const ScratchDirectory& directory, Body body) {
  std::string path = directory.File("stderr");
  std::fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    std::FILE* file = std::freopen(path.c_str(), "w", stderr);
    int status = file != nullptr ? body() : 9;
    std::fflush(stderr);
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::string written = ReadWholeFile(path);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) written += "exit " + std::to_string(status) + "\n";
  return written;
}

// The object system as the program starts it, without the ROM's objects.
void StartObjects() {
  gObjectHeapSize = 512 * 1024;
  InitObjects();
}

// One line about the internal store: its kind, capacity, whether it needs formatting, whether it was
// restored, the objects other than the soup layer's own (the root record shown by its signature), and
// the length of the store list.
void DescribeInternalStore() {
  auto* store = static_cast<THostStore*>(GetInternalStore());
  if (store == nullptr) {
    std::fputs("no internal store\n", stderr);
    return;
  }
  long total = 0, used = 0;
  store->GetStoreSizes(&total, &used);
  unsigned char needsFormat = true;
  store->NeedsFormat(&needsFormat);
  std::string objects;
  for (const auto& [id, bytes] : StoreContents(store)) {
    if (id == kStoreRootObjectId) objects += " 39=" + bytes.substr(0, 4);
    if (bytes == "old" || bytes == "new" || bytes == "kept") objects += " " + bytes;
  }
  std::fprintf(stderr, "%s %ld needs-format=%d restored=%d objects:%s stores=%ld\n", store->StoreKind(),
               total, needsFormat, HostStoreWasRestored(), objects.c_str(), Length(GetStores()));
}

TEST(StoreSetupTest, WithoutAStoreFileTheStoreIsFormattedInMemory) {
  ScratchDirectory directory;
  std::string errors = StandardErrorOfChild(directory, [&] {
    StartObjects();
    HostMountStores();
    DescribeInternalStore();
    return (HostGetStoreFile() == nullptr && gMounted ? 0 : 1);
  });
  EXPECT_EQ(errors, "Internal 4194304 needs-format=0 restored=0 objects: 39=QUAV stores=1\n");
}

TEST(StoreSetupTest, ASecondCallDoesNothing) {
  ScratchDirectory directory;
  std::string errors = StandardErrorOfChild(directory, [&] {
    StartObjects();
    HostMountStores();
    TStore* first = GetInternalStore();
    unsigned long id = 0;
    first->NewObject(const_cast<char*>("kept"), 4, &id);
    HostMountStores();
    DescribeInternalStore();
    return (GetInternalStore() == first ? 0 : 1);
  });
  EXPECT_EQ(errors, "Internal 4194304 needs-format=0 restored=0 objects: 39=QUAV kept stores=1\n");
}

TEST(StoreSetupTest, AStoreFileIsLoadedAndWrittenAtEachCommit) {
  ScratchDirectory directory;
  std::string path = directory.File("store");
  WriteWholeFile(path, HostStoreHeader(45, 2) + HostStoreRecord(39, "") + HostStoreRecord(44, "old"));
  std::string errors = StandardErrorOfChild(directory, [&] {
    StartObjects();
    HostSetStoreFile(path.c_str());
    HostMountStores();
    unsigned long id = 0;
    GetInternalStore()->NewObject(const_cast<char*>("new"), 3, &id);
    DescribeInternalStore();
    return 0;
  });
  // The file's root object was empty, so the store was formatted at mounting, keeping object 44.
  EXPECT_EQ(errors, "Internal 4194304 needs-format=0 restored=1 objects: 39=QUAV old new stores=1\n");
  HostStorePtr saved = MakeHostStore();
  ASSERT_EQ(saved->SetBackingFile(path.c_str()), 1);
  auto contents = StoreContents(saved.get());
  EXPECT_EQ(contents[39].substr(0, 4), "QUAV");
  EXPECT_EQ(contents[44], "old");
  EXPECT_EQ(contents.rbegin()->second, "new");
}

TEST(StoreSetupTest, AFileOfAnotherKindIsReportedAndKeptAsideAtTheFirstCommit) {
  ScratchDirectory directory;
  std::string path = directory.File("store");
  WriteWholeFile(path, "something else entirely");
  std::string errors = StandardErrorOfChild(directory, [&] {
    StartObjects();
    HostSetStoreFile(path.c_str());
    HostMountStores();
    DescribeInternalStore();
    unsigned long id = 0;
    GetInternalStore()->NewObject(const_cast<char*>("new"), 3, &id);
    return 0;
  });
  // The first commit is the formatting of the new store's root at mounting.
  EXPECT_EQ(errors, "[host] " + path + " is not a store of this machine's\n" + "[host] " + path +
                        " did not load; it is kept as " + path + ".unreadable\n" +
                        "Internal 4194304 needs-format=0 restored=0 objects: 39=QUAV stores=1\n");
  EXPECT_EQ(ReadWholeFile(path + ".unreadable"), "something else entirely");
  HostStorePtr saved = MakeHostStore();
  ASSERT_EQ(saved->SetBackingFile(path.c_str()), 1);
  auto contents = StoreContents(saved.get());
  EXPECT_EQ(contents[39].substr(0, 4), "QUAV");
  EXPECT_EQ(contents.rbegin()->second, "new");
}

TEST(StoreSetupTest, WithoutTheROMsObjectsNoFactorySoupIsMade) {
  ScratchDirectory directory;
  std::string errors = StandardErrorOfChild(directory, [&] {
    StartObjects();
    HostMountStores();
    RefVar store(GetArraySlotRef(GetStores(), 0));
    HostPrepareStore(store);
    RefVar names(StoreGetSoupNames(store));
    return Length(names) == 0 ? 0 : 1;
  });
  EXPECT_EQ(errors, "");
}

TEST(StoreSetup, TheHostSettingsAreKeptForMounting) {
  const char* before = HostGetStoreFile();
  HostSetStoreFile("/somewhere/store");
  EXPECT_STREQ(HostGetStoreFile(), "/somewhere/store");
  HostSetStoreFile(before);
  EXPECT_EQ(gNewFlashSize, 4194304u);
  HostSetNewFlash(8388608, true);
  EXPECT_EQ(gNewFlashSize, 8388608u);
  EXPECT_TRUE(gNewFlashFlat);
  HostSetNewFlash(4194304, false);
  EXPECT_EQ(gFactorySoupCount, 1);
  EXPECT_STREQ(gFactorySoups[0].name, "Names");
  EXPECT_EQ(gFactorySoups[0].indexesMagicPointer, 44);
}

}  // namespace
