// Large objects as a whole: the compressed and plain streams and their sizes, a stream read back into
// a new object, duplication onto another store, deletion (only of finished large objects), packages
// installed from and removed with their mappings, and the byte order of a mapping.
#include "soups/large-objects/LargeObjectErrors.h"
#include "soups/large-objects/LargeObjectStreams.h"
#include "soups/large-objects/PackageHooks.h"
#include "tests/soups/large-objects/LargeObjectTestSupport.h"

namespace large_object_test {
namespace {

// Each value is held for five bytes: offsets 0 to 4 give 0, 5 to 9 give 1. The sequence repeats
// after 1280 bytes, not 1024, so neighbouring pages differ: the second page starts with 1024 / 5 =
// 204.
std::string Pattern(long size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  for (long k = 0; k < size; ++k)
    bytes[static_cast<size_t>(k)] = static_cast<char>((k / 5) & 0xFF);
  return bytes;
}

// Writes the stream of the object into a pipe and answers its bytes.
std::string Stream(TStore* store, unsigned long rootId, bool compressed, long* result,
                   TLOCallback* callback = nullptr) {
  CPtrPipe pipe;
  // Room for far more than the 2520 bytes that the largest simple stream here takes, so the end of
  // the pipe does not cut the stream short.
  pipe.Init(20000);
  *result = LOWrite(&pipe, store, rootId, compressed ? 1 : 0, callback);
  // The write position gives the length, since the stream contains zero bytes. After a failed
  // write this is whatever had been put into the pipe.
  return std::string(static_cast<const char*>(pipe.Block()), static_cast<size_t>(pipe.WritePosition()));
}

// Answers the pages as they are stored, still in the compander's form, and not as a mapping would
// show them. It serves 20-byte package records too, as it needs just the chunk array's id.
std::vector<std::string> Pages(TStore* store, unsigned long rootId) {
  LargeObjectRoot root;
  ReadLargeObjectRoot(store, rootId, &root);
  std::vector<std::string> pages;
  for (unsigned long page : ChunkArray(store, root.chunkArray))
    pages.push_back(ObjectBytes(store, page));
  return pages;
}

TEST(LargeObjectStreamsTest, AStreamWrittenAndReadBackGivesTheSameBytesAndPages) {
  RunWithRegistry([] {
    for (const char* compander : {"TSimpleStoreCompander", "TLZStoreCompander"}) {
      HostStorePtr store = FormattedStore();
      std::string bytes = Pattern(2500);
      unsigned long rootId = CreateFilled(store.get(), bytes, compander, "pp");
      long result = 0;
      static long calls;
      calls = 0;
      TLOCallback callback;
      callback.proc = [](TLOCallback*, TLOCallbackInfo*) { ++calls; };
      callback.interval = 1;
      std::string compressed = Stream(store.get(), rootId, true, &result, &callback);
      LO_CHECK_EQ(result, 0);
      // Even with an interval of 1 the callback runs once for each of the three pages, not once
      // for each byte.
      LO_CHECK_EQ(calls, 3);
      LO_CHECK_EQ(LOSizeOfStream(store.get(), rootId, 1), static_cast<long>(compressed.size()));
      // With the simple compander the size can be worked out: header, three page lengths and the
      // bytes, 2520 in all. The other compander's size depends on the data and is compared with
      // LOSizeOfStream above.
      if (std::string(compander) == "TSimpleStoreCompander")
        LO_CHECK_EQ(compressed.size(), 8u + 3 * 4 + 2500);
      LO_CHECK_EQ(GetBigEndian32(compressed.data()), 0x00010002u);
      LO_CHECK_EQ(GetBigEndian32(compressed.data() + 4), 2500u);
      std::string plain = Stream(store.get(), rootId, false, &result);
      LO_CHECK_EQ(result, 0);
      // The plain form is the object's bytes alone, with no header and no page lengths.
      LO_CHECK(plain == bytes);
      LO_CHECK_EQ(LOSizeOfStream(store.get(), rootId, 0), 2500);
      LO_CHECK_EQ(MappingCount(), 0);

      HostStorePtr other = FormattedStore();
      CPtrPipe pipe;
      pipe.Init(compressed.data(), static_cast<long>(compressed.size()));
      unsigned long copyId = 0;
      // The stream names no compander, so the reader has to be given the one that wrote the pages.
      LO_CHECK_EQ(CreateLargeObject(&copyId, other.get(), &pipe, static_cast<long>(compressed.size()), 0,
                                    compander, "pp", 2, nullptr, 1),
                  0);
      LO_CHECK(MappedBytes(other.get(), copyId) == bytes);
      // The stored pages match byte for byte, which is a stricter check than equal mapped bytes.
      LO_CHECK(Pages(other.get(), copyId) == Pages(store.get(), rootId));
    }
  });
}

TEST(LargeObjectStreamsTest, StreamingRefusesUnfinishedObjectsAndReportsPipeErrors) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    unsigned long rootId = CreateFilled(store.get(), Pattern(2000), nullptr, "pp");
    CPtrPipe small;
    small.Init(100);
    // The pipe takes 100 bytes and the object has 2000, so the write fails partway. The mapping
    // count below shows that the failure leaves nothing mapped.
    LO_CHECK(LOWrite(&small, store.get(), rootId, 1, nullptr) < 0);
    LO_CHECK_EQ(MappingCount(), 0);
    std::string record = ObjectBytes(store.get(), rootId);
    // Offset 16 holds the mark that a finished object carries. Clearing it makes the object count
    // as unfinished while its parts are still there.
    record.replace(16, 4, std::string(4, '\0'));
    store->ReplaceObject(rootId, record.data(), static_cast<long>(record.size()));
    long result = 0;
    Stream(store.get(), rootId, true, &result);
    LO_CHECK_EQ(result, kLOErrIncomplete);
    // The size call has no error to give: an unfinished object simply answers 0.
    LO_CHECK_EQ(LOSizeOfStream(store.get(), rootId, 0), 0);
  });
}

TEST(LargeObjectStreamsTest, DuplicationCopiesRecordsOfEitherKindOntoAnotherStore) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    HostStorePtr other = FormattedStore();
    std::string bytes = Pattern(3000);
    unsigned long rootId = CreateFilled(store.get(), bytes, "TLZStoreCompander", "pp");
    // Changes still in the mapping are written back first.
    unsigned long address = 0;
    LO_CHECK_EQ(MapLargeObject(&address, store.get(), rootId, 0), 0);
    // This changes the mapping's memory and not yet the store. The copy can show the ten Q bytes
    // only if duplication flushes the source first.
    std::memset(reinterpret_cast<char*>(address), 'Q', 10);
    bytes.replace(0, 10, std::string(10, 'Q'));
    unsigned long copyId = 0;
    LO_CHECK_EQ(DuplicateLargeObject(&copyId, store.get(), rootId, other.get()), 0);
    LO_CHECK_EQ(ObjectBytes(other.get(), copyId).size(), 32u);
    LO_CHECK(MappedBytes(other.get(), copyId) == bytes);
    LargeObjectRoot copy;
    LO_CHECK_EQ(ReadLargeObjectRoot(other.get(), copyId, &copy), 0);
    LO_CHECK(ObjectBytes(other.get(), copy.companderName) == "TLZStoreCompander");
    LO_CHECK(ObjectBytes(other.get(), copy.companderParameters) == "pp");
    // The source must be unmapped before its root record is replaced underneath the mapping.
    LO_CHECK_EQ(UnmapLargeObject(address), 0);

    // A package record: 20 bytes, kind 1.
    std::string record = ObjectBytes(store.get(), rootId).substr(0, 20);
    // Byte 15 is the low byte of the big-endian flags word at offset 12, which holds the kind. The
    // cut to 20 bytes keeps the ids, the flags and the mark, and drops the size.
    record[15] = 1;
    store->ReplaceObject(rootId, record.data(), 20);
    LO_CHECK_EQ(DuplicateLargeObject(&copyId, store.get(), rootId, other.get()), 0);
    LO_CHECK(ObjectBytes(other.get(), copyId).size() == 20u);
    LO_CHECK_EQ(Pages(other.get(), copyId).size(), 3u);
    record[15] = 3;
    store->ReplaceObject(rootId, record.data(), 20);
    // Taken now because the other store already holds the two copies made above.
    auto before = StoreContents(other.get());
    LO_CHECK_EQ(DuplicatePackageData(store.get(), rootId, other.get(), &copyId, 0), kLOErrUnknownKind);
    LO_CHECK(StoreContents(other.get()) == before);
  });
}

TEST(LargeObjectStreamsTest, DeletionRemovesEveryPartButOnlyOfFinishedObjects) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    auto empty = StoreContents(store.get());
    unsigned long rootId = CreateFilled(store.get(), Pattern(2500), nullptr, "pp");
    unsigned long address = 0;
    // Still mapped when deleted, to show that deletion also drops the mapping.
    LO_CHECK_EQ(MapLargeObject(&address, store.get(), rootId, 0), 0);
    LO_CHECK_EQ(DeleteLargeObject(store.get(), rootId), 0);
    LO_CHECK_EQ(MappingCount(), 0);
    LO_CHECK(StoreContents(store.get()) == empty);

    // An ordinary object whose words name other objects is left alone, and so are they.
    unsigned long victim = CreateFilled(store.get(), Pattern(100), nullptr, "pp");
    auto before = StoreContents(store.get());
    unsigned long ordinary = 0;
    LargeObjectRoot root;
    ReadLargeObjectRoot(store.get(), victim, &root);
    // The first 16 bytes are the victim's part ids and flags word, so this object differs from a
    // real root in its zero mark. Deleting by those ids would destroy the victim's parts.
    std::string words = ObjectBytes(store.get(), victim).substr(0, 16) + std::string(4, '\0');
    store->NewObject(words.data(), 20, &ordinary);
    // Taken again so that the new object is part of the expected contents.
    before = StoreContents(store.get());
    LO_CHECK_EQ(DeleteLargeObject(store.get(), ordinary), kLOErrIncomplete);
    LO_CHECK_EQ(DeallocatePackage(store.get(), ordinary), kLOErrIncomplete);
    LO_CHECK(StoreContents(store.get()) == before);
    LO_CHECK(MappedBytes(store.get(), victim) == Pattern(100));
  });
}

// The package manager as the tests play it: installing records the package id on the mapping.
std::vector<std::string> sPackageCalls;
// Logs the source type and the first three bytes at the package address, which shows that the
// package is readable there. The request then ties id 42 to the mapping of this store and root,
// and its result becomes the answer.
long TestInstall(char* package, long sourceType, unsigned long* packageId, unsigned char* noId,
                 unsigned char*, TStore* store, unsigned long rootId) {
  sPackageCalls.push_back("install " + std::to_string(sourceType) + " " + std::string(package, 3));
  *packageId = 42;
  *noId = 0;
  RDMParams params;
  params.store = store;
  params.objectId = rootId;
  params.packageId = 42;
  return ROMDomainUserRequest(kRDMSetPackageId, &params);
}
// Logs how many mappings exist at the moment of the call, so the test can tell that the package
// was still mapped while being taken down.
long TestDeinstall(unsigned long packageId) {
  sPackageCalls.push_back("deinstall " + std::to_string(packageId) + " mapped " +
                          std::to_string(MappingCount()));
  return 0;
}
void TestStopSound() {
  sPackageCalls.push_back("stop sound");
}

TEST(LargeObjectStreamsTest, PackagesAreInstalledFromTheirMappingAndTakenDownBeforeDeletion) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    auto empty = StoreContents(store.get());
    unsigned long rootId = CreateFilled(store.get(), "pkg" + Pattern(1000), nullptr, "pp");
    unsigned long packageId = 0;
    // Without a package manager nothing is installed and nothing stays mapped.
    LO_CHECK_EQ(PackageAvailable(store.get(), rootId, &packageId), kLOErrBadArgument);
    LO_CHECK_EQ(MappingCount(), 0);
    gInstallPackageProc = TestInstall;
    gDeinstallPackageProc = TestDeinstall;
    gStopFrameSoundProc = TestStopSound;
    LO_CHECK_EQ(PackageAvailable(store.get(), rootId, &packageId), 0);
    LO_CHECK_EQ(packageId, 42ul);
    unsigned long address = 0;
    // The id recorded by TestInstall now leads to the mapping's address, and below to the store
    // and root id.
    LO_CHECK_EQ(IdToVAddr(42, &address), 0);
    TStore* found = nullptr;
    unsigned long foundId = 0;
    LO_CHECK_EQ(IdToStore(42, &found, &foundId), 0);
    LO_CHECK(found == store.get() && foundId == rootId);
    LO_CHECK(!LargeObjectIsDirty(address));
    // Deleting by address removes the object and its mapping without calling the deinstall or
    // sound hooks.
    LO_CHECK_EQ(DeleteLargeObject(address), 0);
    LO_CHECK(StoreContents(store.get()) == empty);
    // Deleting by store and id takes the active package down first.
    rootId = CreateFilled(store.get(), "pkg" + Pattern(10), nullptr, "pp");
    LO_CHECK_EQ(PackageAvailable(store.get(), rootId, &packageId), 0);
    RDMParams params;
    params.store = store.get();
    params.objectId = rootId;
    LO_CHECK_EQ(DeallocatePackage(store.get(), rootId), 0);
    LO_CHECK(StoreContents(store.get()) == empty);
    LO_CHECK_EQ(MappingCount(), 0);
    // Two installs, then one sound stop and one deinstall from DeallocatePackage. The deletion by
    // address added no entry.
    LO_CHECK_EQ(sPackageCalls.size(), 4u);
    LO_CHECK(sPackageCalls[0] == "install 1283 pkg");
    LO_CHECK(sPackageCalls[2] == "stop sound");
    LO_CHECK(sPackageCalls[3] == "deinstall 42 mapped 1");
    // An unfinished object is no package.
    rootId = CreateFilled(store.get(), "pkg", nullptr, "pp");
    std::string record = ObjectBytes(store.get(), rootId);
    record.replace(16, 4, std::string(4, '\0'));
    store->ReplaceObject(rootId, record.data(), 32);
    // The same cleared mark that streaming and deletion answer with kLOErrIncomplete is answered
    // here as an unknown kind.
    LO_CHECK_EQ(PackageAvailable(store.get(), rootId, &packageId), kLOErrUnknownKind);
    // The hooks are global pointers to functions, so they are set back to null once the test is
    // done with them.
    gInstallPackageProc = nullptr;
    gDeinstallPackageProc = nullptr;
    gStopFrameSoundProc = nullptr;
  });
}

TEST(LargeObjectStreamsTest, TheMappingsByteOrderIsChangedInPlace) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    unsigned long rootId = CreateFilled(store.get(), "ABCDEFGH", nullptr, "pp");
    unsigned long address = 0;
    LO_CHECK_EQ(MapLargeObject(&address, store.get(), rootId, 0), 0);
    // Text order swaps the bytes of each pair: AB becomes BA, CD becomes DC.
    SetLargeObjectHostOrder(address, kHostOrderText);
    LO_CHECK(std::string(reinterpret_cast<char*>(address), 8) == "BADCFEHG");
    // An address inside the mapping will do, not just its start. Real order reverses each eight
    // bytes, counted from the stored order: reversing the text form BADCFEHG directly would give
    // GHEFCDAB instead.
    SetLargeObjectHostOrder(address + 3, kHostOrderReal);
    LO_CHECK(std::string(reinterpret_cast<char*>(address), 8) == "HGFEDCBA");
    LO_CHECK_EQ(LargeObjectHostOrder(address), kHostOrderReal);
    // Written back, the stored bytes are big-endian again.
    LO_CHECK_EQ(FlushLargeObject(store.get(), rootId), 0);
    LO_CHECK(Pages(store.get(), rootId)[0] == "ABCDEFGH");
  });
}

}  // namespace
}  // namespace large_object_test
