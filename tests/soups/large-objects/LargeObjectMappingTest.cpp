// Large-object mapping: a seeded run of writes, resizes, write-backs, commits, aborts and unmaps for
// each compander (plain pages, LZ pages, pixel rows) against a byte-vector model, the store re-read
// after every commit; and the requests' edge cases.
#include <cstring>
#include <random>

#include "soups/large-objects/LargeObjectErrors.h"
#include "tests/soups/large-objects/LargeObjectTestSupport.h"

namespace large_object_test {
namespace {

// The length is given and not found by scanning, so zero bytes are copied like any others.
std::string Bytes(const void* address, long size) {
  return std::string(static_cast<const char*>(address), static_cast<size_t>(size));
}

// A failed request gives -1, which no real size equals, not even the 0 of an empty object.
long MappedSize(unsigned long address) {
  RDMParams params;
  params.address = address;
  if (ROMDomainUserRequest(kRDMInformation, &params) != 0) return -1;
  return params.size;
}

// Two strings model the object: `current` is what the mapping should show, `stored` what mapping
// afresh from the store should give. Writes and resizes change only `current`; write-back and
// commit copy it to `stored`; abort and unmap copy `stored` back.
TEST(LargeObjectMappingTest, ARandomRunAgreesWithTheModelForEachCompander) {
  RunWithRegistry([] {
    // The pixel-map compander's parameters: its 44-byte header with a row of 20 bytes, so that pages
    // are coded as rows XOR-ed with the row above.
    std::string pixelMapHeader(44, '\0');
    PutBigEndian32(pixelMapHeader.data(), 44);
    PutBigEndian16(pixelMapHeader.data() + 8, 20);
    for (const char* compander : {"TSimpleStoreCompander", "TLZStoreCompander", "TPixelMapCompander"}) {
      std::string parameters = std::strcmp(compander, "TPixelMapCompander") == 0 ? pixelMapHeader : "";
      // Seeded anew for each compander, so all three get the same sizes and steps, and a
      // difference seen with only one of them points at its page coding.
      std::mt19937 random(0x4D4150);
      HostStorePtr store = FormattedStore();
      std::string stored(static_cast<size_t>(random() % 4000), '\0');
      for (char& c : stored)
        c = static_cast<char>(random() % 7);  // runs of few values, so that LZ has work to do
      unsigned long rootId = CreateFilled(store.get(), stored, compander, parameters);
      std::string current = stored;
      unsigned long address = 0;
      LO_CHECK_EQ(MapLargeObject(&address, store.get(), rootId, 0), 0);
      for (int step = 0; step < 300; ++step) {
        long size = static_cast<long>(current.size());
        switch (random() % 8) {
          case 0:
          case 1:
          // An empty object is skipped because the modulus below would be zero. The count is cut
          // to what is left: at offset 990 of 1000 bytes, at most 10 are written.
          case 2: {  // write a run of bytes
            if (size == 0) break;
            long at = static_cast<long>(random() % static_cast<unsigned long>(size));
            long count = std::min<long>(size - at, 1 + static_cast<long>(random() % 1500));
            char value = static_cast<char>(random());
            std::memset(reinterpret_cast<char*>(address) + at, value, static_cast<size_t>(count));
            current.replace(static_cast<size_t>(at), static_cast<size_t>(count), static_cast<size_t>(count),
                            value);
            break;
          }
          case 3: {  // resize at a random offset or at the end
            long newSize = static_cast<long>(random() % 5000);
            long delta = newSize - size;
            // The highest offset allowed. Growing from 1000 to 1500 bytes, the gap may open
            // anywhere from 0 to 1000; shrinking from 1000 to 400, the 600 bytes removed must
            // start at 400 or before, or they would run past the end.
            long limit = delta > 0 ? size : newSize;
            long offset =
                random() % 3 == 0 ? -1 : static_cast<long>(random() % static_cast<unsigned long>(limit + 1));
            // The address is handed in and taken back, so later steps use whatever address the
            // resize leaves.
            LO_CHECK_EQ(ResizeLargeObject(&address, address, newSize, offset), 0);
            // An offset of -1 means the end: growth is appended after the last byte, and shrinking
            // keeps the first `newSize` bytes. With equal sizes the erase below removes nothing.
            long at = offset == -1 ? limit : offset;
            if (delta > 0) {
              current.insert(static_cast<size_t>(at), static_cast<size_t>(delta), '\0');
            } else {
              current.erase(static_cast<size_t>(at), static_cast<size_t>(-delta));
            }
            break;
          }
          case 4:  // write back
            // The object stays mapped after a write-back, so the same address serves the next
            // step.
            LO_CHECK_EQ(FlushLargeObject(store.get(), rootId), 0);
            stored = current;
            break;
          case 5: {  // commit, then read the store afresh
            LO_CHECK_EQ(CommitObject(address), 0);
            stored = current;
            // Unmapped before the comparison, so that the bytes come from the store and not from
            // the live mapping.
            LO_CHECK_EQ(UnmapLargeObject(address), 0);
            LO_CHECK(MappedBytes(store.get(), rootId) == stored);
            LargeObjectRoot root;
            LO_CHECK_EQ(ReadLargeObjectRoot(store.get(), rootId, &root, true), 0);
            LO_CHECK_EQ(static_cast<long>(root.size), static_cast<long>(stored.size()));
            // Rounds up to whole pages of 1024 bytes: 1025 bytes need 2 chunks, 0 bytes need none.
            // The array may be longer than that, but not shorter.
            LO_CHECK(ChunkArray(store.get(), root.chunkArray).size() >= (stored.size() + 1023) / 1024);
            LO_CHECK_EQ(MapLargeObject(&address, store.get(), rootId, 0), 0);
            break;
          }
          case 6: {  // abort: the mapping goes, the store keeps what was written back
            RDMParams params;
            params.address = address;
            // No unmap follows, since the abort itself ends the mapping. If it were still there,
            // mapping again would answer with it and show bytes that were never written back.
            LO_CHECK_EQ(ROMDomainUserRequest(kRDMAbort, &params), 0);
            current = stored;
            LO_CHECK_EQ(MapLargeObject(&address, store.get(), rootId, 0), 0);
            break;
          }
          default:  // unmap without writing back
            LO_CHECK_EQ(UnmapLargeObject(address), 0);
            current = stored;
            LO_CHECK_EQ(MapLargeObject(&address, store.get(), rootId, 0), 0);
            break;
        }
        LO_CHECK_EQ(MappedSize(address), static_cast<long>(current.size()));
        if (Bytes(reinterpret_cast<void*>(address), static_cast<long>(current.size())) != current) {
          KernelTrace("%s: step %d: the mapped bytes differ from the model", compander, step);
          // Leaves the step loop, as the switch is already closed. Later steps would only repeat
          // the difference; the unmapping and the store check below still run.
          break;
        }
      }
      // Changes since the last write-back or commit are dropped here, so the store is compared
      // with `stored` and not with `current`.
      LO_CHECK_EQ(UnmapLargeObject(address), 0);
      LO_CHECK(MappedBytes(store.get(), rootId) == stored);
      LO_CHECK_EQ(MappingCount(), 0);
    }
  });
}

TEST(LargeObjectMappingTest, AnEmptyObjectMapsAsOneZeroPage) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    unsigned long rootId = CreateFilled(store.get(), "", nullptr);
    unsigned long address = 0;
    LO_CHECK_EQ(MapLargeObject(&address, store.get(), rootId, 0), 0);
    LO_CHECK_EQ(MappedSize(address), 0);
    LO_CHECK(Bytes(reinterpret_cast<void*>(address), 1024) == std::string(1024, '\0'));
    unsigned long again = 0;
    // Mapping an object that is already mapped gives the same address, even with a different last
    // argument.
    LO_CHECK_EQ(MapLargeObject(&again, store.get(), rootId, 1), 0);
    LO_CHECK_EQ(again, address);
    auto before = StoreContents(store.get());
    // Writing back an untouched empty object must not give it a page or alter anything else on the
    // store.
    LO_CHECK_EQ(FlushLargeObject(store.get(), rootId), 0);
    LO_CHECK(StoreContents(store.get()) == before);
  });
}

TEST(LargeObjectMappingTest, GrowingAndWritingBackLengthensTheChunkArray) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    unsigned long rootId = CreateFilled(store.get(), std::string(1000, 'a'), nullptr);
    unsigned long address = 0;
    LO_CHECK_EQ(MapLargeObject(&address, store.get(), rootId, 0), 0);
    LO_CHECK_EQ(ResizeLargeObject(&address, address, 3000, -1), 0);
    LO_CHECK_EQ(FlushLargeObject(store.get(), rootId), 0);
    LargeObjectRoot root;
    LO_CHECK_EQ(ReadLargeObjectRoot(store.get(), rootId, &root, true), 0);
    LO_CHECK_EQ(root.size, 3000u);
    // 3000 bytes fill two pages of 1024 and part of a third, where the original 1000 needed only
    // one.
    LO_CHECK_EQ(ChunkArray(store.get(), root.chunkArray).size(), 3u);
    // Shrinking at the end and at the front.
    std::memcpy(reinterpret_cast<char*>(address), "0123456789", 10);
    // Removes the ten bytes at offset 0, exactly the digits just written, so the remaining 990
    // letters move to the front.
    LO_CHECK_EQ(ResizeLargeObject(&address, address, 2990, 0), 0);
    LO_CHECK(Bytes(reinterpret_cast<void*>(address), 5) == std::string(5, 'a'));
    LO_CHECK_EQ(ResizeLargeObject(&address, address, 100, -1), 0);
    LO_CHECK_EQ(MappedSize(address), 100);
    // Offsets outside the object are refused and change nothing.
    LO_CHECK_EQ(ResizeLargeObject(&address, address, 200, 101), kLOErrBadArgument);
    // Shrinking from 100 to 50 removes 50 bytes; starting at 51 they would end at 101, one past
    // the object.
    LO_CHECK_EQ(ResizeLargeObject(&address, address, 50, 51), kLOErrBadArgument);
    LO_CHECK_EQ(ResizeLargeObject(&address, address, -1, -1), kLOErrBadArgument);
    LO_CHECK_EQ(MappedSize(address), 100);
    LO_CHECK_EQ(CommitObject(address), 0);
    LO_CHECK_EQ(UnmapLargeObject(address), 0);
    LO_CHECK(MappedBytes(store.get(), rootId) == std::string(100, 'a'));
  });
}

TEST(LargeObjectMappingTest, RequestsAnswerForAddressesPackagesAndUnknownNumbers) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    unsigned long rootId = CreateFilled(store.get(), std::string(1500, 'b'), nullptr);
    unsigned long address = 0;
    LO_CHECK_EQ(MapLargeObject(&address, store.get(), rootId, 0), 0);
    RDMParams outside;
    outside.address = 8;
    // The same unmapped address gets a different error from each of these two requests.
    LO_CHECK_EQ(ROMDomainUserRequest(kRDMBase, &outside), kLOErrNoMapping);
    LO_CHECK_EQ(ROMDomainUserRequest(kRDMInformation, &outside), kLOErrNotMapped);
    for (long request : {0L, 3L, 8L, 17L, 18L}) {
      RDMParams params;
      LO_CHECK_EQ(ROMDomainUserRequest(request, &params), 0);
    }
    RDMParams noAddress;
    noAddress.store = nullptr;
    LO_CHECK_EQ(ROMDomainUserRequest(kRDMWriteBack, &noAddress), kLOErrBadArgument);
    // An address inside the mapping finds its base and facts.
    unsigned long base = 0;
    LO_CHECK_EQ(VAddrToBase(&base, address + 700), 0);
    LO_CHECK_EQ(base, address);
    TStore* found = nullptr;
    unsigned long foundId = 0;
    // Offset 1499 is the last byte of the 1500, so the lookup must cover the whole object.
    LO_CHECK_EQ(VAddrToStore(&found, &foundId, address + 1499), 0);
    LO_CHECK(found == store.get() && foundId == rootId);
    LO_CHECK(LargeObjectIsDirty(address));
    LO_CHECK(!LargeObjectIsReadOnly(address));
    // An address inside the object still gives the full size, not the 1497 bytes that follow it.
    LO_CHECK_EQ(ObjectSize(address + 3), 1500);
    // A package id set on the mapping finds it; unmapping by it writes nothing.
    RDMParams set;
    set.store = store.get();
    set.objectId = rootId;
    set.packageId = 77;
    LO_CHECK_EQ(ROMDomainUserRequest(kRDMSetPackageId, &set), 0);
    RDMParams byPackage;
    byPackage.packageId = 77;
    LO_CHECK_EQ(ROMDomainUserRequest(kRDMByPackageId, &byPackage), 0);
    LO_CHECK_EQ(byPackage.address, address);
    unsigned long packageId = 0;
    LO_CHECK_EQ(VAddrToId(&packageId, address), 0);
    LO_CHECK_EQ(packageId, 77ul);
    // Leaves unsaved bytes in the mapping, so that an unmap that wrote them back would show as a
    // change in the store.
    std::memset(reinterpret_cast<char*>(address), 'z', 10);
    auto before = StoreContents(store.get());
    RDMParams unmap;
    unmap.packageId = 77;
    // Only the package id is given; the request fills in the store and object id of what it
    // unmapped.
    LO_CHECK_EQ(ROMDomainUserRequest(kRDMUnmap, &unmap), 0);
    LO_CHECK(unmap.store == store.get() && unmap.objectId == rootId);
    LO_CHECK(StoreContents(store.get()) == before);
    LO_CHECK_EQ(ROMDomainUserRequest(kRDMUnmap, &unmap), kLOErrNotMapped);
    LO_CHECK_EQ(MappingCount(), 0);
  });
}

TEST(LargeObjectMappingTest, WritingBackStoresHostOrderBytesBigEndian) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    unsigned long rootId = CreateFilled(store.get(), std::string(4, '\0'), nullptr);
    unsigned long address = 0;
    LO_CHECK_EQ(MapLargeObject(&address, store.get(), rootId, 0), 0);
    // Marks the bytes as 16-bit text units in host order, which the write-back must turn into
    // big-endian ones.
    SetMappingHostOrder(address, kHostOrderText);
    uint16_t units[2] = {0x4142, 0x4344};
    std::memcpy(reinterpret_cast<void*>(address), units, 4);
    LO_CHECK_EQ(FlushLargeObject(store.get(), rootId), 0);
    // The mapped units must still be in host order after the write-back, since the program goes on
    // using them.
    LO_CHECK_EQ(std::memcmp(reinterpret_cast<void*>(address), units, 4), 0);
    LargeObjectRoot root;
    LO_CHECK_EQ(ReadLargeObjectRoot(store.get(), rootId, &root, true), 0);
    // Reads the page object itself, without a mapping that might convert it. On a little-endian
    // host 0x4142 lies in memory as 42 41, yet the page must hold 41 42, "AB".
    std::string page = ObjectBytes(store.get(), ChunkArray(store.get(), root.chunkArray)[0]);
    LO_CHECK(page == std::string("ABCD"));
  });
}

}  // namespace
}  // namespace large_object_test
