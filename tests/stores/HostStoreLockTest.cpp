// One program at a time has a host store's backing file: a second process that names the file is
// refused with a message and keeps its store in memory, while the first one's commits all reach the
// file; a lock left by a killed process blocks nothing; files kept aside never replace earlier ones;
// and temporaries have names of their own and do not outlive the next start.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/stores/StoreTestSupport.h"

namespace host_store_lock_test {

// Creates an object with the text inside one lock; the unlock's result.
long CommitText(THostStore* store, const std::string& text) {
  store->LockStore();
  unsigned long id = 0;
  store->NewObject(const_cast<char*>(text.data()), static_cast<long>(text.size()), &id);
  return store->UnlockStore();
}

// A store over the path, formatted when the file did not load; *loaded tells which.
HostStorePtr OpenStore(const std::string& path, long* loaded) {
  HostStorePtr store = MakeHostStore();
  *loaded = store->SetBackingFile(path.c_str());
  if (*loaded == 0) store->Format();
  return store;
}

// The texts of a store's objects after the root, in id order.
std::vector<std::string> Texts(THostStore* store) {
  std::vector<std::string> texts;
  for (const auto& [id, bytes] : StoreContents(store))
    if (id != kStoreRootObjectId) texts.push_back(bytes);
  return texts;
}

// The texts that the file at path holds, read by a store of this process.
std::vector<std::string> TextsOfFile(const std::string& path) {
  long loaded = 0;
  HostStorePtr store = OpenStore(path, &loaded);
  EXPECT_EQ(loaded, 1);
  return Texts(store.get());
}

// The names in a directory that begin with the prefix.
std::vector<std::string> NamesBeginningWith(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing))
    if (std::string(entry->d_name).rfind(prefix, 0) == 0) names.push_back(entry->d_name);
  closedir(listing);
  return names;
}

// Runs body in a child process whose standard error goes to errorsPath; answers the child's exit
// status, or -1 when it did not exit by itself.
template <typename Body>
int InChild(const std::string& errorsPath, Body body) {
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(errors, 2);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostStoreLock, ASecondProcessIsRefusedAndKeepsItsStoreInMemory) {
  ScratchDirectory directory;
  std::string path = directory.File("store");
  long loaded = 0;
  HostStorePtr first = OpenStore(path, &loaded);
  ASSERT_EQ(CommitText(first.get(), "first 1"), 0);

  // The second program: refused, formatted in memory, its commits never reach the file.
  int status = InChild(directory.File("errors"), [&] {
    long childLoaded = 1;
    HostStorePtr second = OpenStore(path, &childLoaded);
    if (childLoaded != 0) return 1;
    if (CommitText(second.get(), "second") != 0) return 2;
    if (Texts(second.get()) != std::vector<std::string>{"second"}) return 3;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadWholeFile(directory.File("errors")),
            "[host] " + path + " is in use by another program: the store is kept in memory\n");

  ASSERT_EQ(CommitText(first.get(), "first 2"), 0);
  EXPECT_EQ(TextsOfFile(path), (std::vector<std::string>{"first 1", "first 2"}));

  // Once the first program lets the file go, the next one has it.
  first.reset();
  status = InChild(directory.File("errors"), [&] {
    long childLoaded = 0;
    HostStorePtr next = OpenStore(path, &childLoaded);
    if (childLoaded != 1) return 1;
    return CommitText(next.get(), "next") == 0 ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadWholeFile(directory.File("errors")), "");
  EXPECT_EQ(TextsOfFile(path), (std::vector<std::string>{"first 1", "first 2", "next"}));
}

TEST(HostStoreLock, StoresOfOneProgramShareItsLock) {
  ScratchDirectory directory;
  std::string path = directory.File("store");
  long loaded = 0;
  HostStorePtr writer = OpenStore(path, &loaded);
  ASSERT_EQ(CommitText(writer.get(), "one"), 0);
  {
    // A reader in the same program loads the file; letting it go keeps the writer's lock.
    HostStorePtr reader = OpenStore(path, &loaded);
    EXPECT_EQ(loaded, 1);
  }
  int status = InChild(directory.File("errors"), [&] {
    long childLoaded = 1;
    HostStorePtr other = OpenStore(path, &childLoaded);
    return childLoaded == 0 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

TEST(HostStoreLock, ALockLeftByAKilledProcessBlocksNothing) {
  ScratchDirectory directory;
  std::string path = directory.File("store");
  fflush(stderr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long childLoaded = 0;
    HostStorePtr store = OpenStore(path, &childLoaded);
    CommitText(store.get(), "before the kill");
    kill(getpid(), SIGKILL);
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  testing::internal::CaptureStderr();
  long loaded = 0;
  HostStorePtr store = OpenStore(path, &loaded);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(Texts(store.get()), std::vector<std::string>{"before the kill"});
  EXPECT_EQ(CommitText(store.get(), "after"), 0);
}

TEST(HostStoreLock, FilesKeptAsideNeverReplaceEarlierOnes) {
  ScratchDirectory directory;
  std::string path = directory.File("store");
  const std::vector<std::string> damaged = {"not a store", "VHS1 cut short", "another"};
  for (size_t k = 0; k < damaged.size(); ++k) {
    SCOPED_TRACE(k);
    WriteWholeFile(path, damaged[k]);
    testing::internal::CaptureStderr();
    long loaded = 1;
    HostStorePtr store = OpenStore(path, &loaded);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(CommitText(store.get(), "fresh"), 0);
    std::string errors = testing::internal::GetCapturedStderr();
    std::string kept = path + ".unreadable" + (k == 0 ? "" : "." + std::to_string(k));
    EXPECT_NE(errors.find("[host] " + path + " did not load; it is kept as " + kept + "\n"),
              std::string::npos)
        << errors;
  }
  EXPECT_EQ(ReadWholeFile(path + ".unreadable"), damaged[0]);
  EXPECT_EQ(ReadWholeFile(path + ".unreadable.1"), damaged[1]);
  EXPECT_EQ(ReadWholeFile(path + ".unreadable.2"), damaged[2]);
  EXPECT_EQ(TextsOfFile(path), std::vector<std::string>{"fresh"});
}

TEST(HostStoreLock, TemporariesHaveNamesOfTheirOwnAndTheNextStartRemovesLeftOnes) {
  ScratchDirectory directory;
  std::string path = directory.File("store");
  // A file under the name of another program's temporary is left alone by saves.
  WriteWholeFile(path + ".new", "someone else's");
  long loaded = 0;
  HostStorePtr store = OpenStore(path, &loaded);
  ASSERT_EQ(CommitText(store.get(), "one"), 0);
  EXPECT_EQ(ReadWholeFile(path + ".new"), "someone else's");
  EXPECT_TRUE(NamesBeginningWith(directory.File(""), "store.new.").empty());

  // A save that ends its process half-way leaves its temporary; the next program to take the file
  // removes it.
  int status = InChild(directory.File("errors"), [&] {
    gHostStoreSaveFault = [](HostStoreSaveStep step) {
      if (step == HostStoreSaveStep::kSync) _exit(0);
      return 0;
    };
    CommitText(store.get(), "two");
    return 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(NamesBeginningWith(directory.File(""), "store.new.").size(), 1u);
  store.reset();
  HostStorePtr next = OpenStore(path, &loaded);
  EXPECT_EQ(loaded, 1);
  EXPECT_TRUE(NamesBeginningWith(directory.File(""), "store.new.").empty());
  EXPECT_EQ(Texts(next.get()), std::vector<std::string>{"one"});
}

}  // namespace host_store_lock_test
