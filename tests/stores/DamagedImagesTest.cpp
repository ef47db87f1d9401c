// Damaged "VHS1" files and package images. Each gives its message or code, reads nothing outside its
// bytes (the sanitizer build checks that), and leaves a store that holds nothing it should not; a
// store file that does not load is kept aside by the first save instead of being overwritten.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/stores/StoreTestSupport.h"

namespace {

// Feeds malformed bytes to two store loaders and checks their answers and the state they leave.
// Host store cases go through a scratch file and SetBackingFile; Loaded picks the expected
// message, and the store is then formatted and committed to see what becomes of the rejected file.
// Package cases go from memory to TPackageStore::Init, after which lookups must find nothing. The
// last test is the counterpart: an odd layout that must be accepted.
enum class Loaded { kNotAStore, kCutShort, kDamaged };

struct DamagedFile {
  const char* name;
  std::string bytes;
  Loaded outcome;
};

// Gives only the tail of the message; the test puts the "[host] " prefix and path in front and
// compares the whole text, so extra output fails too.
const char* MessageOf(Loaded outcome) {
  switch (outcome) {
    case Loaded::kNotAStore:
      return " is not a store of this machine's\n";
    case Loaded::kCutShort:
      return " is cut short; starting with an empty store\n";
    case Loaded::kDamaged:
      return " has a damaged record; starting with an empty store\n";
  }
  return "";
}

// HostStoreHeader takes the next id and the record count; each record is an id, a size and the
// bytes. Ids must be above 0, rise strictly and stay below the next id. A file that ends before a
// record's id and size is kCutShort, but a size larger than what is left is kDamaged: Words({40,
// 10}) promises 10 bytes and only 5 follow.
const DamagedFile kDamagedFiles[] = {
    {"empty", "", Loaded::kNotAStore},
    {"header cut short", "VHS1" + Words({41, 4194304}), Loaded::kNotAStore},
    {"another magic", "VHS2" + Words({41, 4194304, 0}), Loaded::kNotAStore},
    {"text", "hello, world\n and some more lines\n", Loaded::kNotAStore},
    {"no records after the header", HostStoreHeader(41, 1), Loaded::kCutShort},
    {"record header cut short", HostStoreHeader(41, 1) + Words({40}), Loaded::kCutShort},
    {"fewer records than counted",
     HostStoreHeader(42, 3) + HostStoreRecord(40, "ab") + HostStoreRecord(41, ""), Loaded::kCutShort},
    {"a count of 2^32 - 1", HostStoreHeader(41, 0xFFFFFFFF) + HostStoreRecord(40, "x"), Loaded::kCutShort},
    {"bytes cut short", HostStoreHeader(41, 1) + Words({40, 10}) + "12345", Loaded::kDamaged},
    {"a size of 2^32 - 1", HostStoreHeader(41, 1) + Words({40, 0xFFFFFFFF}) + "abc", Loaded::kDamaged},
    {"id 0", HostStoreHeader(41, 1) + HostStoreRecord(0, "abc"), Loaded::kDamaged},
    {"ids decreasing", HostStoreHeader(50, 2) + HostStoreRecord(41, "a") + HostStoreRecord(40, "b"),
     Loaded::kDamaged},
    {"an id twice", HostStoreHeader(50, 2) + HostStoreRecord(40, "a") + HostStoreRecord(40, "b"),
     Loaded::kDamaged},
    {"an id at the next id", HostStoreHeader(41, 2) + HostStoreRecord(39, "") + HostStoreRecord(41, "b"),
     Loaded::kDamaged},
    {"an id above the next id", HostStoreHeader(41, 1) + HostStoreRecord(0xFFFFFFF0, "b"), Loaded::kDamaged},
    {"a next id of 0", HostStoreHeader(0, 0), Loaded::kDamaged},
};

TEST(DamagedHostStoreFiles, EachIsReportedAndTheStoreStartsEmpty) {
  for (const DamagedFile& file : kDamagedFiles) {
    SCOPED_TRACE(file.name);
    // A new directory for each case, because an .unreadable file left by an earlier one would give
    // the next a numbered name.
    ScratchDirectory directory;
    std::string path = directory.File("store");
    WriteWholeFile(path, file.bytes);
    HostStorePtr store = MakeHostStore();

    testing::internal::CaptureStderr();
    long loaded = store->SetBackingFile(path.c_str());
    std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(errors, "[host] " + path + MessageOf(file.outcome));
    unsigned char needsFormat = false;
    store->NeedsFormat(&needsFormat);
    EXPECT_TRUE(needsFormat);
    EXPECT_EQ(store->NumObjects(), 0);
    long size = -1;
    // Several cases hold a good record 40 before the damage, so this also shows that records
    // already read are dropped.
    EXPECT_EQ(store->GetObjectSize(40, &size), kStoreErrNoSuchObject);

    // Formatted and committed, the store keeps the file that did not load aside, once.
    ASSERT_EQ(store->Format(), 0);
    unsigned long id = 0;
    // Capture starts after Format, so the message about keeping the file must come from the save
    // that NewObject makes.
    testing::internal::CaptureStderr();
    EXPECT_EQ(store->NewObject(const_cast<char*>("new"), 3, &id), 0);
    errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(id, kStoreFirstObjectId);
    EXPECT_EQ(errors, "[host] " + path + " did not load; it is kept as " + path + ".unreadable\n");
    EXPECT_EQ(ReadWholeFile(path + ".unreadable"), file.bytes);
    HostStorePtr reloaded = MakeHostStore();
    EXPECT_EQ(reloaded->SetBackingFile(path.c_str()), 1);
    EXPECT_EQ(StoreContents(reloaded.get()),
              (std::map<unsigned long, std::string>{{kStoreRootObjectId, ""}, {kStoreFirstObjectId, "new"}}));
    // By now the path holds a good file, so a second save must not move it aside again.
    testing::internal::CaptureStderr();
    EXPECT_EQ(store->NewObject(3, &id), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(DamagedHostStoreFiles, AFailedKeepingAsideLeavesTheFileInPlace) {
  ScratchDirectory directory;
  std::string path = directory.File("store");
  WriteWholeFile(path, "not a store");
  HostStorePtr store = MakeHostStore();
  testing::internal::CaptureStderr();
  store->SetBackingFile(path.c_str());
  store->Format();
  gHostStoreSaveFault = [](HostStoreSaveStep step) {
    return step == HostStoreSaveStep::kKeepAside ? EACCES : 0;
  };
  unsigned long id = 0;
  // Holding the lock puts off the save until UnlockStore, whose result then carries the failure.
  store->LockStore();
  store->NewObject(3, &id);
  long result = store->UnlockStore();
  // The fault is global: left set, it would also reach saves made by later tests.
  gHostStoreSaveFault = nullptr;
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, kStoreErrCannotOpen);
  // Searches instead of comparing, since the capture also covers the load, which reports the bad
  // file.
  EXPECT_NE(errors.find("[host] the store's file " + path + " was not saved: Permission denied\n"),
            std::string::npos);
  EXPECT_EQ(ReadWholeFile(path), "not a store");
  EXPECT_FALSE(FileExists(path + ".unreadable"));
  EXPECT_FALSE(FileExists(path + ".new"));
}

struct DamagedImage {
  const char* name;
  std::string bytes;
};

// An image is a root id, a count and count + 1 offsets, all 4-byte words, then the data. A count
// of 2 needs 8 + 12 = 20 bytes. The huge counts aim at 32-bit overflow: 2^32 - 1 plus one wraps to
// 0, and 2^30 + 1 offsets take 2^32 + 4 bytes, which wraps to 4.
const DamagedImage kDamagedImages[] = {
    {"empty", ""},
    {"header cut short", Words({0}) + "abc"},
    {"no offset table", Words({0, 1})},
    {"offset table cut short", Words({0, 2, 20, 21}) + "ab"},
    {"a count of 2^32 - 1", Words({0, 0xFFFFFFFF, 16, 16})},
    {"a count of 2^30", Words({0, 0x40000000, 16, 16})},
    {"offsets decreasing", Words({0, 2, 22, 20, 22}) + "ab"},
    {"an offset past the end", Words({0, 1, 16, 19}) + "ab"},
    {"an offset of 2^32 - 1", Words({0, 1, 16, 0xFFFFFFFF}) + "ab"},
};

TEST(DamagedPackageImages, EachAnswersNotFormattedAndHoldsNoObjects) {
  for (const DamagedImage& image : kDamagedImages) {
    SCOPED_TRACE(image.name);
    // The image alone in a block of its own, so that a read past it is caught.
    std::unique_ptr<char[]> bytes(new char[image.bytes.size() + 1]);
    std::memcpy(bytes.get(), image.bytes.data(), image.bytes.size());
    TStore* store = NewProtocolFrom<TPackageStore>(TPackageStore::kClassInfo);
    EXPECT_EQ(store->Init(image.bytes.empty() ? nullptr : bytes.get(), image.bytes.size(), 0, 0, 0, nullptr),
              kStoreErrNotFormatted);
    long size = -1;
    char buffer[8] = {};
    // Package ids start at 0, so an image counting 2 would have held 0 and 1; 2 lies just past
    // them.
    for (unsigned long id : {0UL, 1UL, 2UL}) {
      EXPECT_EQ(store->GetObjectSize(id, &size), kStoreErrNoSuchObject);
      EXPECT_EQ(store->Read(id, 0, buffer, 1), kStoreErrNoSuchObject);
    }
    // The store goes before the block it was given, which is freed at the end of this pass.
    store->Delete();
  }
}

TEST(DamagedPackageImages, OffsetsIntoTheHeaderStayWithinTheImage) {
  // Every offset lies within the image and none decreases: a valid layout, however odd.
  std::string image = Words({7, 2, 0, 4, 24}) + "wxyz";
  TStore* store = NewProtocolFrom<TPackageStore>(TPackageStore::kClassInfo);
  ASSERT_EQ(store->Init(image.data(), image.size(), 0, 0, 0, nullptr), 0);
  unsigned long root = 0;
  store->GetRootId(&root);
  // Init accepts root 7 though the image counts only two objects.
  EXPECT_EQ(root, 7u);
  long size = 0;
  EXPECT_EQ(store->GetObjectSize(1, &size), 0);
  // Object 1 runs from offset 4 to 24, so it takes in most of the header and table.
  EXPECT_EQ(size, 20);
  char buffer[32] = {};
  // Only 4 of the 32 bytes asked for remain after position 16; they are still copied before the
  // error is returned.
  EXPECT_EQ(store->Read(1, 16, buffer, 32), kStoreErrOutOfObject);
  EXPECT_EQ(std::string(buffer, 4), "wxyz");
  store->Delete();
}

}  // namespace
