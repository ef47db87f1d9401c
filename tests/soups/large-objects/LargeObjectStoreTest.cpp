// Large objects on stores: the root record, chunk array, name and parameters objects that creation
// makes; creation from a pipe and from the compressed stream form; refusals; a creation failing at
// each store change leaving nothing behind; the readers and the storage size.
#include "base/PtrPipe.h"
#include "soups/large-objects/LargeObjectErrors.h"
#include "tests/soups/large-objects/LargeObjectTestSupport.h"

namespace large_object_test {
namespace {

// Byte k is (k * 7 + seed) & 0xFF, so seed 3 gives 3, 10, 17 and so on. The sequence repeats after
// 256 bytes, and different seeds shift it.
std::string Pattern(long size, int seed) {
  std::string bytes(static_cast<size_t>(size), '\0');
  for (long k = 0; k < size; ++k)
    bytes[static_cast<size_t>(k)] = static_cast<char>((k * 7 + seed) & 0xFF);
  return bytes;
}

// A pipe reading the bytes given.
struct SBytesPipe {
  // The pipe is pointed at the struct's own copy of the bytes, so a caller may pass a temporary
  // such as a substr result. Copying the struct would leave the new pipe on the old buffer.
  explicit SBytesPipe(const std::string& bytes) : fBytes(bytes) {
    fPipe.Init(fBytes.data(), static_cast<long>(fBytes.size()));
  }
  // Declared before the pipe so that the bytes exist when the pipe is set up and are destroyed
  // after it.
  std::string fBytes;
  CPtrPipe fPipe;
};

TEST(LargeObjectStoreTest, CreationWritesTheRootRecordChunkArrayNameAndParameters) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    struct SCase {
      long size;
      // The page count is the size divided by 1024, rounded up: 2500 bytes need 1024 + 1024 + 452,
      // so three pages, and an empty object has an empty chunk array.
      long pages;
    } cases[] = {{0, 0}, {1024, 1}, {2500, 3}};
    for (const SCase& c : cases) {
      unsigned long rootId = 0;
      const char parameters[] = "abc";
      LO_CHECK_EQ(CreateLargeObject(&rootId, store.get(), c.size, nullptr, parameters, 3), 0);
      std::string record = ObjectBytes(store.get(), rootId);
      LO_CHECK_EQ(record.size(), 32u);
      LargeObjectRoot root;
      LO_CHECK_EQ(ReadLargeObjectRoot(store.get(), rootId, &root, true), 0);
      LO_CHECK_EQ(root.Kind(), kRootKindLargeObject);
      LO_CHECK_EQ(root.Flags(), kRootFlagZeroArgument);
      LO_CHECK_EQ(root.mark, kLargeObjectDoneMark);
      LO_CHECK_EQ(root.size, static_cast<uint32_t>(c.size));
      // The mark lies at offset 16 and the size at 20, so the used part of the record ends at 24
      // and the last eight bytes stay zero.
      LO_CHECK(record.substr(24) == std::string(8, '\0'));
      // A null compander name selects the simple compander. The name is stored without a
      // terminator: the object holds exactly these 21 characters.
      LO_CHECK(ObjectBytes(store.get(), root.companderName) == "TSimpleStoreCompander");
      LO_CHECK(ObjectBytes(store.get(), root.companderParameters) == "abc");
      std::vector<unsigned long> pages = ChunkArray(store.get(), root.chunkArray);
      LO_CHECK_EQ(static_cast<long>(pages.size()), c.pages);
      for (unsigned long page : pages)
        LO_CHECK(ObjectBytes(store.get(), page).empty());
      LO_CHECK(PackageAllocationOk(store.get(), rootId));
      LO_CHECK(!IsOnStoreAsPackage(store.get(), rootId));
      long length = 0;
      LO_CHECK_EQ(LOCompanderNameStrLen(store.get(), rootId, &length), 0);
      LO_CHECK_EQ(length, 21);
      // 21 characters and the terminator, which this reader adds to the stored name.
      char name[22];
      LO_CHECK_EQ(LOCompanderName(store.get(), rootId, name), 0);
      LO_CHECK(std::string(name) == "TSimpleStoreCompander");
      // This form of the call allocates the string itself, and the caller must release it with
      // free.
      char* made = nullptr;
      LO_CHECK_EQ(LOCompanderName(&made, store.get(), rootId), 0);
      LO_CHECK(made != nullptr && std::string(made) == "TSimpleStoreCompander");
      std::free(made);
      long parameterSize = 0;
      LO_CHECK_EQ(LOCompanderParameterSize(store.get(), rootId, &parameterSize), 0);
      LO_CHECK_EQ(parameterSize, 3);
      char read[3];
      LO_CHECK_EQ(LOCompanderParameters(store.get(), rootId, read), 0);
      LO_CHECK(std::memcmp(read, "abc", 3) == 0);
      // A fresh object's pages are all empty: the root, the parameters and the chunk array.
      LO_CHECK_EQ(LODefaultStorageSize(store.get(), rootId), 32 + 3 + 4 * c.pages);
      // For 2500 bytes this is 32 + 3 + 12 = 47. The 21 bytes of the compander's name are not
      // counted.
      LO_CHECK_EQ(StorageSizeOfLargeObject(store.get(), rootId), 32 + 3 + 4 * c.pages);
      // Although no page holds a byte yet, the mapping has the full size asked for and reads as
      // zeros.
      LO_CHECK(MappedBytes(store.get(), rootId) == std::string(static_cast<size_t>(c.size), '\0'));
    }
  });
}

TEST(LargeObjectStoreTest, CreationRefusesUnknownNamesAndNegativeSizes) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    // Comparing the whole contents before and after shows up a leftover object of any sort, not
    // just a root record.
    auto before = StoreContents(store.get());
    unsigned long rootId = 0;
    LO_CHECK_EQ(CreateLargeObject(&rootId, store.get(), 10, "TNoSuchCompander", nullptr, 0),
                kLOErrBadArgument);
    LO_CHECK_EQ(CreateLargeObject(&rootId, store.get(), -1, nullptr, nullptr, 0), kLOErrBadArgument);
    LO_CHECK_EQ(CreateLargeObject(&rootId, store.get(), 10, nullptr, nullptr, -4), kLOErrBadArgument);
    LO_CHECK(StoreContents(store.get()) == before);
    TLrgObjStore* allocator = nullptr;
    // A known name is accepted without parameters. This creation changes the store, so it has to
    // come after the comparison above. The missing allocator is answered as null with a result of
    // 0, not as an error.
    LO_CHECK_EQ(CreateLargeObject(&rootId, store.get(), 10, "TLZStoreCompander", nullptr, 0), 0);
    LO_CHECK_EQ(GetLOAllocator(store.get(), rootId, &allocator), 0);
    LO_CHECK(allocator == nullptr);
  });
}

// Runs in the test process itself, hence EXPECT in place of LO_CHECK. Even the default compander
// is made by its class name, so without the registry a null name fails just as an unknown one
// does.
TEST(LargeObjectStoreTest, WithoutTheClassRegistryNothingIsCreated) {
  HostStorePtr store = FormattedStore();
  auto before = StoreContents(store.get());
  unsigned long rootId = 0;
  EXPECT_EQ(CreateLargeObject(&rootId, store.get(), 10, nullptr, nullptr, 0), kLOErrBadArgument);
  EXPECT_EQ(StoreContents(store.get()), before);
}

TEST(LargeObjectStoreTest, APipeFillsThePagesThroughTheCompander) {
  RunWithRegistry([] {
    for (const char* name : {"TSimpleStoreCompander", "TLZStoreCompander"}) {
      HostStorePtr store = FormattedStore();
      std::string bytes = Pattern(2500, 3);
      SBytesPipe pipe(bytes);
      // Static so that the lambda can count without capturing anything. The value outlives a round
      // of the loop and must be reset for each compander.
      static long calls;
      calls = 0;
      TLOCallback callback;
      callback.proc = [](TLOCallback*, TLOCallbackInfo* info) {
        ++calls;
        LO_CHECK_EQ(info->totalSize, 2500);
      };
      callback.interval = 1024;
      unsigned long rootId = 0;
      LO_CHECK_EQ(
          CreateLargeObject(&rootId, store.get(), &pipe.fPipe, 2500, 0, name, nullptr, 0, &callback, 0), 0);
      // 2500 bytes contain two whole intervals of 1024; the remaining 452 bytes bring no third
      // call.
      LO_CHECK_EQ(calls, 2);
      LargeObjectRoot root;
      LO_CHECK_EQ(ReadLargeObjectRoot(store.get(), rootId, &root, true), 0);
      std::vector<unsigned long> pages = ChunkArray(store.get(), root.chunkArray);
      LO_CHECK_EQ(pages.size(), 3u);
      // The simple compander keeps pages as they are, so the last one has 2500 - 2048 = 452 bytes.
      // For the other compander the stored sizes are left open, and just the page count and the
      // mapped bytes are checked.
      if (std::string(name) == "TSimpleStoreCompander") {
        LO_CHECK_EQ(ObjectBytes(store.get(), pages[2]).size(), 452u);
        LO_CHECK(ObjectBytes(store.get(), pages[0]) == bytes.substr(0, 1024));
      }
      LO_CHECK(MappedBytes(store.get(), rootId) == bytes);
    }
  });
}

TEST(LargeObjectStoreTest, ACompressedStreamIsReadPageByPage) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    std::string bytes = Pattern(2500, 9);
    // The stream: flags word, size, then each page's length and bytes as the simple compander keeps them.
    std::string stream(8, '\0');
    PutBigEndian32(stream.data(), 0x00010002);
    PutBigEndian32(stream.data() + 4, 2500);
    // Makes pages at offsets 0, 1024 and 2048; substr cuts the last to 452 bytes. The stream comes
    // to 8 + 3 * 4 + 2500 = 2520 bytes.
    for (long offset = 0; offset < 2500; offset += 1024) {
      std::string page = bytes.substr(static_cast<size_t>(offset), 1024);
      char length[4];
      PutBigEndian32(length, static_cast<uint32_t>(page.size()));
      // The count of 4 is needed because the length contains zero bytes, at which a plain C string
      // would end.
      stream += std::string(length, 4) + page;
    }
    SBytesPipe pipe(stream);
    unsigned long rootId = 0;
    // The last argument selects the compressed form. The size passed is that of the stream, 2520,
    // while the object's own size of 2500 is taken from the stream's second word.
    LO_CHECK_EQ(CreateLargeObject(&rootId, store.get(), &pipe.fPipe, static_cast<long>(stream.size()), 1,
                                  nullptr, nullptr, 0, nullptr, 1),
                0);
    LargeObjectRoot root;
    LO_CHECK_EQ(ReadLargeObjectRoot(store.get(), rootId, &root, true), 0);
    LO_CHECK_EQ(root.flagsWord, 0x00000002u);  // the flag argument clears bit 16
    LO_CHECK_EQ(root.size, 2500u);
    LO_CHECK(MappedBytes(store.get(), rootId) == bytes);

    // A page longer than 1312 bytes refuses the stream and leaves nothing behind.
    auto before = StoreContents(store.get());
    std::string bad(8, '\0');
    PutBigEndian32(bad.data() + 4, 1024);
    char length[4];
    PutBigEndian32(length, 1313);
    // All 1313 bytes are supplied, so it is the length that gets the stream refused and not a pipe
    // running dry.
    bad += std::string(length, 4) + std::string(1313, 'x');
    SBytesPipe badPipe(bad);
    LO_CHECK_EQ(
        CreateLargeObject(&rootId, store.get(), &badPipe.fPipe, 0, 0, nullptr, nullptr, 0, nullptr, 1),
        kLOErrIncomplete);
    LO_CHECK(StoreContents(store.get()) == before);
    // A stream that ends early answers the pipe's error and leaves nothing behind either.
    SBytesPipe shortPipe(stream.substr(0, 100));
    // The 100 bytes are the header, the first page's length and 88 of its 1024 bytes, so reading
    // stops inside the first page.
    LO_CHECK(CreateLargeObject(&rootId, store.get(), &shortPipe.fPipe, 0, 0, nullptr, nullptr, 0, nullptr,
                               1) != 0);
    LO_CHECK(StoreContents(store.get()) == before);
    // A flags word of a kind above 2 would make a record that nothing can map or delete: refused.
    std::string unknownKind = stream;
    // The kind is in the low part of the flags word. The pages after it are unchanged and valid,
    // so the kind alone causes the refusal.
    PutBigEndian32(unknownKind.data(), 0x00010003);
    SBytesPipe unknownPipe(unknownKind);
    LO_CHECK_EQ(CreateLargeObject(&rootId, store.get(), &unknownPipe.fPipe, 0, 0, nullptr, nullptr, 0, nullptr,
                                  1),
                kLOErrUnknownKind);
    LO_CHECK(StoreContents(store.get()) == before);
  });
}

TEST(LargeObjectStoreTest, ACreationFailingAtEachStoreChangeLeavesNothing) {
  RunWithRegistry([] {
    std::string bytes = Pattern(2500, 5);
    // Each round fails one change later than the round before, on a new store with a new pipe,
    // until a creation gets through with no change failing.
    for (long failAt = 1; failAt < 100; ++failAt) {
      FailingStorePtr store = FormattedFailingStore();
      auto before = StoreContents(store.get());
      // Counting restarts after formatting, so that failAt counts the changes of the creation
      // alone.
      store->fChanges = 0;
      // The store fails just the one change whose number matches. The changes that clean up
      // afterwards have higher numbers and go through.
      store->fFailAt = failAt;
      SBytesPipe pipe(bytes);
      unsigned long rootId = 0;
      long result = CreateLargeObject(&rootId, store.get(), &pipe.fPipe, 2500, 0, "TLZStoreCompander", "p", 1,
                                      nullptr, 0);
      store->fFailAt = 0;
      if (result == 0) {
        // Success in round n means the creation made fewer than n changes. Requiring more than 5
        // proves that at least five changes were really made to fail; a store that ignored fFailAt
        // would succeed in round 1 and be caught here.
        LO_CHECK(failAt > 5);
        LO_CHECK(MappedBytes(store.get(), rootId) == bytes);
        break;
      }
      LO_CHECK_EQ(result, -10617);
      LO_CHECK(StoreContents(store.get()) == before);
      LO_CHECK(!PackageAllocationOk(store.get(), rootId));
    }
  });
}

TEST(LargeObjectStoreTest, ARootShorterThanARecordIsNoLargeObject) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    unsigned long rootId = 0;
    LO_CHECK_EQ(CreateLargeObject(&rootId, store.get(), 100, nullptr, nullptr, 0), 0);
    std::string record = ObjectBytes(store.get(), rootId);
    // A kind-2 record cut after its mark: the size word is missing.
    store->ReplaceObject(rootId, record.data(), 20);
    unsigned long address = 0;
    LO_CHECK_EQ(MapLargeObject(&address, store.get(), rootId, 1), kLOErrIncomplete);
    LO_CHECK_EQ(MappingCount(), 0);
    // Twelve bytes end before the flags word at offset 12, so neither kind nor mark can be read.
    // Mapping answers an error, while the storage size is simply 0.
    store->ReplaceObject(rootId, record.data(), 12);
    LO_CHECK(!PackageAllocationOk(store.get(), rootId));
    LO_CHECK_EQ(MapLargeObject(&address, store.get(), rootId, 1), kLOErrIncomplete);
    LO_CHECK_EQ(LODefaultStorageSize(store.get(), rootId), 0);
  });
}

}  // namespace
}  // namespace large_object_test
