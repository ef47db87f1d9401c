// Crash safety of the host store's saves. A child process commits in a loop and is killed at random
// moments; the failure seam fails each step of a save in turn, and kills a child at each step: the
// backing file always loads as one whole committed state, and a failed save leaves the old file whole,
// removes the temporary file, says why and answers -10604 while the commit stands in memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/stores/StoreTestSupport.h"

namespace {

// Committed state n: object 40 holds n as text; then n % 5 + 1 objects of 20,000 to 100,000 bytes, each
// filled with one byte that depends on n and its place. Sizes and counts change from state to state,
// so objects are created, grown, shrunk and deleted.
constexpr unsigned long kCounterId = kStoreFirstObjectId;

long StateObjectCount(long n) {
  return n % 5 + 1;
}
long StateObjectSize(long n, long k) {
  return 20000 * ((n + k) % 5 + 1);
}
char StateByte(long n, long k) {
  return static_cast<char>((n * 7 + k) & 0xFF);
}

// Changes the store from its present state to state n inside one lock; answers the unlock's result.
long CommitState(THostStore* store, long n) {
  store->LockStore();
  std::string counter = std::to_string(n);
  if (store->ReplaceObject(kCounterId, counter.data(), static_cast<long>(counter.size())) != 0) {
    unsigned long made = 0;  // a fresh store: its first object is the counter
    store->NewObject(counter.data(), static_cast<long>(counter.size()), &made);
  }
  std::vector<unsigned long> ids;
  unsigned long id = kCounterId;
  while (store->NextObject(id, &id) == 0 && id != 0)
    ids.push_back(id);
  long count = StateObjectCount(n);
  for (long k = count; k < static_cast<long>(ids.size()); ++k)
    store->DeleteObject(ids[static_cast<size_t>(k)]);
  for (long k = 0; k < count; ++k) {
    std::string bytes(static_cast<size_t>(StateObjectSize(n, k)), StateByte(n, k));
    if (k < static_cast<long>(ids.size())) {
      store->ReplaceObject(ids[static_cast<size_t>(k)], bytes.data(), static_cast<long>(bytes.size()));
    } else {
      unsigned long made = 0;
      store->NewObject(bytes.data(), static_cast<long>(bytes.size()), &made);
    }
  }
  return store->UnlockStore();
}

// The state a store file holds: -1 when there is no file yet, -2 when it does not load as one whole
// committed state.
long StateOfFile(const std::string& path) {
  if (!FileExists(path)) return -1;
  HostStorePtr store = MakeHostStore();
  if (store->SetBackingFile(path.c_str()) != 1) return -2;
  std::map<unsigned long, std::string> contents = StoreContents(store.get());
  auto counter = contents.find(kCounterId);
  if (counter == contents.end() || counter->second.empty() ||
      counter->second.find_first_not_of("0123456789") != std::string::npos)
    return -2;
  long n = std::stol(counter->second);
  contents.erase(kStoreRootObjectId);
  contents.erase(counter);
  if (static_cast<long>(contents.size()) != StateObjectCount(n)) return -2;
  long k = 0;
  for (const auto& [id, bytes] : contents) {
    if (bytes != std::string(static_cast<size_t>(StateObjectSize(n, k)), StateByte(n, k))) return -2;
    ++k;
  }
  return n;
}

// A store over the path, loaded or formatted, and the state it holds.
HostStorePtr OpenStore(const std::string& path, long* n) {
  HostStorePtr store = MakeHostStore();
  *n = 0;
  if (store->SetBackingFile(path.c_str()) == 1) {
    *n = StateOfFile(path);
  } else {
    store->Format();
  }
  return store;
}

TEST(HostStoreCrash, AChildKilledWhileCommittingLeavesAWholeCommittedState) {
  ScratchDirectory directory;
  std::string path = directory.File("store");
  std::mt19937 random(7);
  long lastSeen = -1;
  for (int round = 0; round < 24; ++round) {
    // The child says when its first commit of the round is on disk, so that every round has committed
    // something however slowly the child runs.
    int committed[2];
    ASSERT_EQ(pipe(committed), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(committed[0]);
      long n = 0;
      HostStorePtr store = OpenStore(path, &n);
      for (bool told = false;; told = true) {
        if (CommitState(store.get(), ++n) != 0) _exit(3);
        if (!told && write(committed[1], "c", 1) != 1) _exit(4);
      }
    }
    close(committed[1]);
    char signal = 0;
    ASSERT_EQ(read(committed[0], &signal, 1), 1) << "round " << round;
    close(committed[0]);
    // Random moments after that, most of them while the child is in the middle of a save.
    usleep(static_cast<useconds_t>(random() % 40000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with status " << status;
    long n = StateOfFile(path);
    ASSERT_NE(n, -2) << "round " << round;
    // A state once on disk is never lost.
    EXPECT_GE(n, lastSeen) << "round " << round;
    lastSeen = n;
  }
  EXPECT_GT(lastSeen, 0);
}

struct SeamCase {
  HostStoreSaveStep step;
  const char* message;
  bool replaced;  // the failure came after the new file had replaced the old one
};

HostStoreSaveStep gFailingStep;
int FailStep(HostStoreSaveStep step) {
  return step == gFailingStep ? EIO : 0;
}
int ExitAtStep(HostStoreSaveStep step) {
  if (step == gFailingStep) _exit(0);
  return 0;
}

const SeamCase kSeamCases[] = {
    {HostStoreSaveStep::kOpen, "will not open to write", false},
    {HostStoreSaveStep::kWrite, "was not saved: Input/output error", false},
    {HostStoreSaveStep::kSync, "was not saved: Input/output error", false},
    {HostStoreSaveStep::kClose, "was not saved: Input/output error", false},
    {HostStoreSaveStep::kRename, "was not saved: Input/output error", false},
    {HostStoreSaveStep::kSyncDirectory, "was not saved: Input/output error", true},
};

// A new store over the path with state 1 committed.
HostStorePtr StoreAtStateOne(const std::string& path) {
  long n = 0;
  HostStorePtr store = OpenStore(path, &n);
  EXPECT_EQ(CommitState(store.get(), 1), 0);
  return store;
}

TEST(HostStoreCrash, AFailureAtEachStepOfASaveKeepsTheOldFileAndTheCommitInMemory) {
  for (const SeamCase& seam : kSeamCases) {
    SCOPED_TRACE(static_cast<int>(seam.step));
    ScratchDirectory directory;
    std::string path = directory.File("store");
    HostStorePtr store = StoreAtStateOne(path);
    std::string before = ReadWholeFile(path);

    gFailingStep = seam.step;
    gHostStoreSaveFault = FailStep;
    testing::internal::CaptureStderr();
    long result = CommitState(store.get(), 2);
    std::string errors = testing::internal::GetCapturedStderr();
    gHostStoreSaveFault = nullptr;

    EXPECT_EQ(result, kStoreErrCannotOpen);
    EXPECT_EQ(errors, "[host] the store's file " + path + " " + seam.message + "\n");
    EXPECT_FALSE(FileExists(path + ".new"));
    if (seam.replaced) {
      EXPECT_EQ(StateOfFile(path), 2);
    } else {
      EXPECT_EQ(ReadWholeFile(path), before);
    }
    // The commit stood in memory: nothing to abort, and the next commit writes the whole store.
    EXPECT_FALSE(store->InTransaction());
    store->Abort();
    EXPECT_EQ(StoreContents(store.get()).at(kCounterId), "2");
    ASSERT_EQ(CommitState(store.get(), 3), 0);
    EXPECT_EQ(StateOfFile(path), 3);
  }
}

TEST(HostStoreCrash, ACrashAtEachStepOfASaveLeavesTheOldStateOrTheNew) {
  for (const SeamCase& seam : kSeamCases) {
    SCOPED_TRACE(static_cast<int>(seam.step));
    ScratchDirectory directory;
    std::string path = directory.File("store");
    HostStorePtr store = StoreAtStateOne(path);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      gFailingStep = seam.step;
      gHostStoreSaveFault = ExitAtStep;
      CommitState(store.get(), 2);
      _exit(4);  // the seam should have ended the child
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(StateOfFile(path), seam.replaced ? 2 : 1);
    // A temporary file left by the crash is simply overwritten by the next save.
    long n = 0;
    HostStorePtr reopened = OpenStore(path, &n);
    ASSERT_EQ(CommitState(reopened.get(), 5), 0);
    EXPECT_EQ(StateOfFile(path), 5);
  }
}

}  // namespace
