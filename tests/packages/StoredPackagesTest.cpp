// Packages kept in stores, on a store that holds large objects: storing through the package store,
// wrapping as package objects, their information frames, backups, the patch path, the archival pipe
// and font parts.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/PtrPipe.h"
#include "interpreter/Functions.h"
#include "objects/ObjectSystem.h"
#include "packages/EndpointPackages.h"
#include "packages/FontPart.h"
#include "packages/PackageArchivalPipe.h"
#include "packages/PackageErrors.h"
#include "packages/PackageLoader.h"
#include "packages/StoreDecompressors.h"
#include "packages/StorePackageNatives.h"
#include "packages/StoredPackages.h"
#include "soups/CollectCursors.h"
#include "soups/SoupIndexing.h"
#include "soups/large-objects/LargeBinaries.h"
#include "soups/large-objects/LargeObjectMapping.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/soups/large-objects/LargeObjectStoreFixture.h"

namespace stored_packages_test {

// A sink for bytes written to a pipe: writes are collected in order in fBytes, while reads give
// nothing and seeks, flushes and resets have no effect. The backup test compares fBytes with the
// package image it stored.
class TGatherPipe : public CPipe {
 public:
  long ReadSeek(long, int) override { return 0; }
  long ReadPosition() const override { return 0; }
  long WriteSeek(long, int) override { return 0; }
  // The write position is the number of bytes gathered so far, so it agrees with fBytes even
  // though WriteSeek moves nothing and answers 0.
  long WritePosition() const override { return static_cast<long>(fBytes.size()); }
  // Zero bytes with the end flag set tell a caller that there is nothing to read, so a read loop
  // that honours the flag stops at once.
  void ReadChunk(void*, long& n, unsigned char& eof) override {
    n = 0;
    eof = 1;
  }
  // The end flag is ignored and each chunk is appended. The length is cast to an unsigned size, so
  // n must not be negative.
  void WriteChunk(const void* p, long n, unsigned char) override {
    fBytes.append(static_cast<const char*>(p), static_cast<size_t>(n));
  }
  void FlushRead() override {}
  void FlushWrite() override {}
  void Reset() override {}
  void Overflow() override {}
  void Underflow(long, unsigned char&) override {}
  std::string fBytes;
};

TestPackage Sample(unsigned long flags, std::u16string name = u"demo:STORED") {
  TestPackage package;
  package.flags = flags;
  package.name = std::move(name);
  package.copyright = u"(c) nobody";
  package.creationDate = 6000;
  TestPart raw;
  // Bit 0x80 is what separates the flags of the two parts. The information frame is expected to
  // report this part under its own type, dict, and the part without the bit as raw, although its
  // type is data.
  raw.flags = 2 | 0x80;
  raw.type = TestCode("dict");
  raw.data.assign(2500, 0x42);
  TestPart data;
  data.flags = 2;
  data.type = TestCode("data");
  data.data.assign(300, 0x17);
  package.parts = {raw, data};
  return package;
}

// Walks the store from id 0, feeding each id found back in as the starting point for the next. The
// walk ends on an error or when the id comes back as 0, so an error gives the count reached so far
// and not a failure.
long ObjectCount(TStore* store) {
  long count = 0;
  unsigned long id = 0;
  while (store->NextObject(id, &id) == 0 && id != 0)
    ++count;
  return count;
}

class StoredPackagesTest : public LargeObjectStoreFixture {
 protected:
  // Stores the bytes through the package store; the root id.
  unsigned long Store(const std::vector<uint8_t>& bytes, long* result) {
    // The decompressor classes are registered before storing, because a store package names its
    // decompressor as text and the class is looked up by that name.
    InitializeStorePackageDecompressors();
    // The source is handed over in pieces of 700 bytes, so the 2500-byte part cannot arrive in a
    // single piece and storing has to join reads.
    TChunkPipe pipe(bytes, {700});
    unsigned long root = 0;
    *result = StorePackage(&pipe, LOStore(), nullptr, &root);
    return root;
  }
};

TEST_F(StoredPackagesTest, AStoredPackageIsWrappedDescribedAndBackedUp) {
  large_object_test::RunWithRegistry([&] {
    BuiltPackage built = BuildPackage(Sample(0));
    long result = 0;
    unsigned long root = Store(built.bytes, &result);
    LO_CHECK_EQ(result, 0);
    std::string record = large_object_test::ObjectBytes(LOStore(), root);
    // Bytes 4 to 7 of the root record are a big-endian object id. That object holds the
    // decompressor's class name as plain characters, so the check follows two steps: root to id,
    // id to name.
    LO_CHECK(large_object_test::ObjectBytes(LOStore(), GetBigEndian32(record.data() + 4)) ==
             "TLZStoreDecompressor");
    RefVar package(WrapPackage(root, LOStore()));
    LO_CHECK(IsLargeBinary(package));
    RefVar info(FGetPkgRefInfo(RefVar(), package));
    LO_CHECK(IsFrame(info));
    // The size is that of the uncompressed image, not of what the store holds, although this
    // package is stored through a compressing class.
    LO_CHECK_EQ(RINT(GetSlot(info, "size")), static_cast<long>(built.bytes.size()));
    LO_CHECK(Text(GetSlot(info, "title")) == "demo:STORED");
    LO_CHECK(Text(GetSlot(info, "copyright")) == "(c) nobody");
    // The sample's creationDate is 6000 and the frame reports 100, which is 6000 / 60.
    LO_CHECK_EQ(RINT(GetSlot(info, "creationdate")), 100);
    LO_CHECK_EQ(RINT(GetSlot(info, "numparts")), 2);
    LO_CHECK(GetSlot(info, "compressed") == TRUEREF);
    LO_CHECK(GetSlot(info, "dispatchonly") == NILREF);
    LO_CHECK_EQ(RINT(GetSlot(info, "pssid")), static_cast<long>(root));
    RefVar types(GetSlot(info, "parttypes"));
    LO_CHECK(GetArraySlotRef(types.Get(), 0) == Intern("dict"));
    // The second part was built with type data but is reported as raw, because its flags are 2
    // without bit 0x80.
    LO_CHECK(GetArraySlotRef(types.Get(), 1) == Intern("raw"));
    // The backup is the image with the time it was stored.
    TGatherPipe backup;
    LO_CHECK_EQ(BackupPackage(&backup, LOStore(), root, nullptr), 0);
    LO_CHECK_EQ(backup.fBytes.size(), built.bytes.size());
    std::string image(built.bytes.begin(), built.bytes.end());
    // Bytes 36 to 39 are left out of the comparison since they hold the storing time, which
    // differs from the built image. Everything from 40 on, and the first 36 bytes below, must
    // match exactly.
    LO_CHECK(backup.fBytes.substr(40) == image.substr(40));
    LO_CHECK(backup.fBytes.substr(0, 36) == image.substr(0, 36));
  });
}

TEST_F(StoredPackagesTest, FlagsAreReportedShiftedAndRawPackagesAreNotCompressed) {
  large_object_test::RunWithRegistry([&] {
    // With this flag set the package is stored uncompressed, which the compressed slot shows below
    // as nil. With flags of 0 the same sample is reported as compressed.
    BuiltPackage built = BuildPackage(Sample(0x10000000));
    long result = 0;
    unsigned long root = Store(built.bytes, &result);
    LO_CHECK_EQ(result, 0);
    RefVar info(FGetPkgInfoFromPssid(RefVar(), RefVar(MAKEINT(static_cast<long>(root))), LOFrame()));
    // The flags come back shifted right by four bits: 0x10000000 becomes 0x1000000.
    LO_CHECK_EQ(RINT(GetSlot(info, "flags")), 0x1000000);
    LO_CHECK(GetSlot(info, "compressed") == NILREF);
    // Read without its package mapped: the parts are not reported and it stays unmapped.
    LO_CHECK(GetSlot(info, "parts") == NILREF);
    unsigned long address = 0;
    // A nonzero result means the package has no address, so asking for its information by store id
    // did not leave it mapped.
    LO_CHECK(StoreToVAddr(&address, LOStore(), root) != 0);
    // An id that names no package in the store is expected to throw -48210 and not to return nil.
    LO_CHECK_EQ(CatchError([&] { FGetPkgInfoFromPssid(RefVar(), RefVar(MAKEINT(999999)), LOFrame()); }).error,
                -48210);
  });
}

TEST_F(StoredPackagesTest, NotAPackageIsABadType) {
  large_object_test::RunWithRegistry([&] {
    RefVar plain(MakeString("package"));
    // The string's text is "package", but it is not a package image. Both natives must refuse it
    // with the same error, so neither may go by anything short of the contents.
    LO_CHECK_EQ(CatchError([&] { FGetPkgRefInfo(RefVar(), plain); }).error, -48421);
    LO_CHECK_EQ(CatchError([&] { FIsProtocolPartInUse(RefVar(), plain); }).error, -48421);
    // A binary that begins a package but is shorter than the header says is described no further.
    BuiltPackage built = BuildPackage(Sample(0));
    // Only the first 60 bytes of the image are kept, so the start looks like a package while the
    // size in the header runs far past the end of the binary.
    RefVar cut(ToObject(RefVar(Intern("binary")), built.bytes.data(), 60));
    RefVar info(FGetPkgRefInfo(RefVar(), cut));
    LO_CHECK(GetSlot(info, "size") == NILREF);
  });
}

TEST_F(StoredPackagesTest, APatchIsLoadedAndNothingIsStored) {
  large_object_test::RunWithRegistry([&] {
    InitializeStorePackageDecompressors();
    // Apart from its name, this package equals the default sample, so the different treatment
    // checked below follows from the name alone.
    BuiltPackage built = BuildPackage(Sample(0, u"Patch"));
    unsigned long root = 0;
    // AllocatePackage is given a root that already exists. It is created empty here, before the
    // count is taken, so the count includes it and any further object would show as a difference.
    LOStore()->NewWithinTransaction(0, &root);
    const long before = ObjectCount(LOStore());
    // No package manager runs here: the load's error is the result, and nothing is stored.
    TChunkPipe pipe(built.bytes, {4096});
    long result = AllocatePackage(&pipe, LOStore(), root, "TLZStoreDecompressor", nullptr, 0, nullptr);
    LO_CHECK(result < 0);
    LO_CHECK_EQ(ObjectCount(LOStore()), before);
    // The root must still be empty: an unchanged count alone would not show data written into the
    // existing object.
    LO_CHECK_EQ(large_object_test::ObjectBytes(LOStore(), root).size(), 0u);
    // A source that ends before the package does is no package.
    std::vector<uint8_t> cut(built.bytes.begin(), built.bytes.end() - 10);
    TChunkPipe shortPipe(cut, {4096});
    // A fresh empty root is made for the second load, so it does not depend on what the first one
    // left behind.
    LOStore()->NewWithinTransaction(0, &root);
    LO_CHECK_EQ(AllocatePackage(&shortPipe, LOStore(), root, "TLZStoreDecompressor", nullptr, 0, nullptr),
                kPackageErrBadPackage);
  });
}

TEST_F(StoredPackagesTest, ReceivingFromABinaryLeavesAnExactCopyWhenAsked) {
  large_object_test::RunWithRegistry([&] {
    InitializeStorePackageDecompressors();
    BuiltPackage built = BuildPackage(Sample(0));
    // The process id in the name keeps test processes running at the same time from writing to the
    // same file.
    std::string path = testing::TempDir() + "saved-package-" + std::to_string(getpid()) + ".bin";
    setenv("VELTOR_SAVE_PACKAGE", path.c_str(), 1);
    RefVar binary(
        ToObject(RefVar(Intern("binary")), built.bytes.data(), static_cast<long>(built.bytes.size())));
    // Without the ROM's RegisterNewPackage the registration fails, after the package was stored.
    CatchError([&] { FSuckPackageFromBinary(LOFrame(), binary, RefVar()); });
    // The variable belongs to the whole process, so it is cleared as soon as the call is over.
    // Otherwise later tests that receive packages would see it too.
    unsetenv("VELTOR_SAVE_PACKAGE");
    std::ifstream saved(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // The whole file is compared with the built image, so a missing tail or a changed byte fails,
    // the storing time included.
    LO_CHECK(bytes == std::string(built.bytes.begin(), built.bytes.end()));
    std::remove(path.c_str());
  });
}

TEST_F(StoredPackagesTest, TheArchivalPipeKeepsChunksOf4096Bytes) {
  large_object_test::RunWithRegistry([&] {
    RefVar soup(StoreCreateSoup(Frame(), RefVar(String("Archive")), RefVar(MakeArray(0))));
    std::string bytes;
    // With k * 7 alone the bytes would repeat every 256, and chunks of 4096 would look alike.
    // Adding k / 256 sets them apart: byte 0 is 0, byte 4096 is 16 and byte 8192 is 32, so chunks
    // read back in the wrong order are noticed.
    for (int k = 0; k < 10000; ++k)
      bytes.push_back(static_cast<char>(k * 7 + k / 256));
    RefVar keys(MakeArray(0));
    {
      CPackageArchivalPipe writer;
      // The last two arguments choose the direction: false, true opens the pipe for writing only,
      // and the reader below uses true, false.
      writer.Init(soup, keys, false, true);
      writer.WriteChunk(bytes.data(), static_cast<long>(bytes.size()), 0);
      // The 10000 bytes do not divide evenly by 4096, so the pipe is flushed before its key list
      // is taken. The list is then expected to cover the short last chunk as well.
      writer.FlushWrite();
      keys = writer.KeyList();
      // Reading a pipe opened for writing only is refused.
      long error = 0;
      TExceptionHandler handler;
      // Run returns the exception, or null when nothing was thrown. The error number travels in
      // the data pointer itself, so it is cast back to an integer and not dereferenced. If nothing
      // is thrown, error stays 0 and the check fails.
      if (Exception* e = handler.Run([&] {
            char c;
            long n = 1;
            unsigned char eof = 0;
            writer.ReadChunk(&c, n, eof);
          }))
        error = static_cast<long>(reinterpret_cast<intptr_t>(e->data));
      LO_CHECK_EQ(error, -10006);
    }
    LO_CHECK_EQ(Length(keys), 3);
    std::vector<long> sizes;
    RefVar cursor(CommonSoupQuery(soup, RefVar(AllocateFrame())));
    for (long k = 0; k < Length(keys); ++k) {
      // The list holds keys, not entries, so each one is looked up through a cursor over the whole
      // soup. Going in list order gives the chunk sizes in the order written: 4096 + 4096 + 1808 =
      // 10000.
      RefVar entry(FCursorGotoKey(cursor, RefVar(GetArraySlotRef(keys.Get(), k))));
      sizes.push_back(Length(RefVar(GetSlot(entry, "PackageEntry"))));
    }
    LO_CHECK(sizes == (std::vector<long>{4096, 4096, 1808}));
    CPackageArchivalPipe reader;
    // The reader is given just the soup and the key list. The list's order is what puts the chunks
    // back together.
    reader.Init(soup, keys, true, false);
    std::string back(12000, '\0');
    // n is the room available on the way in and the number of bytes delivered on the way out.
    // Asking for 12000 when 10000 are stored shows that the read stops at the end of the archive.
    long n = static_cast<long>(back.size());
    unsigned char eof = 0;
    reader.ReadChunk(back.data(), n, eof);
    LO_CHECK_EQ(n, 10000);
    LO_CHECK(back.substr(0, 10000) == bytes);
  });
}

TEST_F(StoredPackagesTest, FontPartsAddOnlyNewFamiliesAndRemoveExactlyThose) {
  large_object_test::RunWithRegistry([&] {
    RefVar vars(gVarFrame);
    RefVar fonts(AllocateFrame());
    RefVar installed(AllocateFrame());
    // A geneva family is in place before the part is installed, so the part's own geneva frame, a
    // different object, must not replace it.
    SetSlot(fonts, "geneva", installed);
    SetSlot(vars, "fonts", fonts);
    RefVar part(AllocateFrame());
    RefVar geneva(AllocateFrame());
    SetSlot(geneva, "screenSym", RefVar(Intern("geneva")));
    RefVar newyork(AllocateFrame());
    SetSlot(newyork, "screenSym", RefVar(Intern("newYork")));
    RefVar printer(AllocateFrame());
    // The slot naming the family selects the table: screenSym leads to fonts and psSym to psFonts.
    SetSlot(printer, "psSym", RefVar(Intern("times")));
    SetSlot(part, "a", geneva);
    SetSlot(part, "b", newyork);
    SetSlot(part, "c", printer);
    // A slot whose value is not a frame must be passed over without making the installation fail.
    SetSlot(part, "d", RefVar(MAKEINT(3)));
    TFontPart handler;
    LO_CHECK_EQ(handler.InstallFrame(part, PartId{}, SourceType{}, nullptr), 0);
    // Compared as references, not by contents: the frame in the table must be the very one that
    // was there before.
    LO_CHECK(GetSlot(fonts, "geneva") == installed.Get());
    LO_CHECK(GetSlot(fonts, "newYork") == newyork.Get());
    // The test never creates psFonts itself, so it is fetched after the installation.
    RefVar psFonts(GetSlot(vars, "psFonts"));
    LO_CHECK(GetSlot(psFonts, "times") == printer.Get());
    // The remove list names newYork and times only.
    RefVar removeList(MakeArray(0));
    for (auto [table, family] : {std::pair{fonts.Get(), "newYork"}, std::pair{psFonts.Get(), "times"}}) {
      // Each entry of the remove list is a pair: the table frame in slot 0 and the family symbol
      // in slot 1. Removal therefore needs neither the part nor the names of its slots.
      RefVar pair(MakeArray(2));
      SetArraySlotRef(pair.Get(), 0, table);
      SetArraySlotRef(pair.Get(), 1, Intern(family));
      AddArraySlot(removeList, pair);
    }
    LO_CHECK_EQ(handler.RemoveFrame(removeList, PartId{}, 0), 0);
    // Geneva was not in the remove list, so it must survive, although the part also carried a
    // family of that name.
    LO_CHECK(GetSlot(fonts, "geneva") == installed.Get());
    LO_CHECK(GetSlot(fonts, "newYork") == NILREF);
    LO_CHECK(GetSlot(psFonts, "times") == NILREF);
  });
}

// The ROM's RegisterNewPackage as a host function that records what it was given.
Ref gRegisteredPackage = NILREF;
// Holds the last activate argument. The tests compare it with NILREF and TRUEREF only.
Ref gRegisteredActivate = NILREF;
// This counter and the ones below are not reset between tests, so a test that may follow others
// has to compare against a value taken beforehand.
long gRegisterCalls = 0;
long gProgressCalls = 0;
long gLastAmount = 0;

// Takes four parameters but is made into a function of 3 arguments, because the first is not one
// of the script's arguments. Returning the package lets the caller carry on as after a successful
// registration.
Ref RecordRegistration(const RefVar&, const RefVar& package, const RefVar&, const RefVar& activate) {
  ++gRegisterCalls;
  gRegisteredPackage = package.Get();
  gRegisteredActivate = activate.Get();
  return package.Get();
}

// Keeps only the latest amountRead, so the test can check the final report against the size of the
// image. Like the recorder above, its first parameter is not counted in the 1 argument it is made
// with.
Ref RecordProgress(const RefVar&, const RefVar& frame) {
  ++gProgressCalls;
  gLastAmount = static_cast<long>(RINT(GetSlot(frame, "amountRead")));
  return NILREF;
}

TEST_F(StoredPackagesTest, ABinaryIsStoredRegisteredAndRemovedWithItsParameters) {
  large_object_test::RunWithRegistry([&] {
    InitializeStorePackageDecompressors();
    // The recorded reference lives in a C++ global, which the collector does not know of unless it
    // is registered as a root. It is taken off again at the end of the test.
    AddGCRoot(gRegisteredPackage);
    RefVar functions(gFunctionFrame);
    SetFrameSlot(functions, RefVar(Intern("RegisterNewPackage")),
                 RefVar(MakeCFunction(RecordRegistration, 3, "records a registration")));
    BuiltPackage built = BuildPackage(Sample(0));
    RefVar binary(
        ToObject(RefVar(Intern("binary")), built.bytes.data(), static_cast<long>(built.bytes.size())));
    RefVar parameters(AllocateFrame());
    SetSlot(parameters, "callback", RefVar(MakeCFunction(RecordProgress, 1, "records progress")));
    // The two parts alone hold 2800 bytes, so a report every 1000 bytes must come at least once.
    SetSlot(parameters, "callbackfreq", RefVar(MAKEINT(1000)));
    SetSlot(parameters, "don'tactivate", RefVar(TRUEREF));
    RefVar package(FSuckPackageFromBinary(LOFrame(), binary, parameters));
    // An absolute count: it holds only if no earlier test in the same process has reached
    // RecordRegistration.
    LO_CHECK_EQ(gRegisterCalls, 1);
    LO_CHECK(gRegisteredPackage == package.Get());
    // The don'tactivate parameter arrives turned round, as an activate argument of nil. The later
    // NewPackage call passes no parameters and gets true.
    LO_CHECK(gRegisteredActivate == NILREF);
    LO_CHECK(IsLargeBinary(package));
    // Progress after every 1000 bytes or more read: the first report makes the frame.
    LO_CHECK(gProgressCalls >= 1);
    LO_CHECK(gLastAmount > 0 && gLastAmount <= static_cast<long>(built.bytes.size()));
    RefVar info(FGetPkgRefInfo(RefVar(), package));
    LO_CHECK(GetSlot(info, "store") == LOFrame().Get());
    RefVar pssid(GetSlot(info, "pssid"));
    LO_CHECK(ISINT(pssid.Get()));
    // Here the package is mapped, so its parts are listed. The same slot is nil when the
    // information is read by store id from an unmapped package.
    LO_CHECK_EQ(Length(RefVar(GetSlot(info, "parts"))), 2);
    LO_CHECK(FPssidToPkgRef(RefVar(), pssid, LOFrame()) == package.Get());
    // The registration was merely recorded, so the stored package has a reference but no package
    // id, and nil is the answer.
    LO_CHECK(FPssidToPid(RefVar(), pssid, LOFrame()) == NILREF);
    // The script-level NewPackage answers 0 when nothing was thrown.
    TChunkPipe pipe(built.bytes, {512});
    LO_CHECK_EQ(NewPackage(&pipe, LOFrame(), RefVar(), 4096), 0);
    LO_CHECK_EQ(gRegisterCalls, 2);
    LO_CHECK(gRegisteredActivate == TRUEREF);
    // Removing by a frame without an id deallocates the stored package.
    RefVar description(AllocateFrame());
    SetSlot(description, "pssid", pssid);
    SetSlot(description, "store", LOFrame());
    // The id is kept as a plain number, so the check after the removal asks the store directly and
    // does not need the package object any more.
    const unsigned long root = static_cast<unsigned long>(RINT(pssid.Get()));
    FRemove1XPackage(RefVar(), description);
    LO_CHECK(!Exists(root));
    RemoveGCRoot(gRegisteredPackage);
  });
}

TEST_F(StoredPackagesTest, AnArchivedChunkLargerThanTheBufferIsRefused) {
  large_object_test::RunWithRegistry([&] {
    RefVar soup(StoreCreateSoup(Frame(), RefVar(String("Archive")), RefVar(MakeArray(0))));
    RefVar entry(AllocateFrame());
    // One entry of 5000 bytes is made by hand, because the writing pipe splits its data at 4096
    // and would not produce it. The caller's buffer has room for only 100.
    SetSlot(entry, "PackageEntry", RefVar(AllocateBinary(RefVar(Intern("PackageEntry")), 5000)));
    entry = PlainSoupAdd(soup, entry);
    RefVar keys(MakeArray(0));
    // The key list is put together from the entry's _uniqueID, which has to be read after the
    // entry was added to the soup.
    AddArraySlot(keys, RefVar(GetSlot(entry, "_uniqueID")));
    CPackageArchivalPipe reader;
    reader.Init(soup, keys, true, false);
    char buffer[100];
    long n = 100;
    unsigned char eof = 0;
    long error = 0;
    TExceptionHandler handler;
    if (Exception* e = handler.Run([&] { reader.ReadChunk(buffer, n, eof); }))
      error = static_cast<long>(reinterpret_cast<intptr_t>(e->data));
    LO_CHECK_EQ(error, kPackageErrBadPackage);
  });
}

// A cleanup class for the raw decompressor, as a package might supply one: the same implementation,
// whose release of the instance's memory is seen.
bool gCleanedUp = false;
// Takes the place of the normal release of an instance's memory, so it must free the memory itself
// as well as set the flag.
void CleanUpRaw(void* memory, TProtocol*) {
  gCleanedUp = true;
  DisposPtr(static_cast<Ptr>(memory));
}
// The class name is the decompressor's name followed by Cleanup, and that is how it is found.
// Defining it here does not make it known; the test registers it halfway through.
constinit const TClassInfo kRawCleanupClass =
    MakeClassInfo<TSimpleStoreDecompressor>("TSimpleStoreDecompressorCleanup", "TStoreDecompressor",
                                            kNoCapabilities, 0, nullptr, nullptr, CleanUpRaw);

TEST_F(StoredPackagesTest, DeletingTheWrapperRunsTheCleanupClassNamedAfterItsDecompressor) {
  large_object_test::RunWithRegistry([&] {
    InitializeStorePackageDecompressors();
    BuiltPackage built = BuildPackage(Sample(0x10000000));
    long result = 0;
    unsigned long root = Store(built.bytes, &result);
    LO_CHECK_EQ(result, 0);
    auto* wrapper =
        ProtocolCast<TStoreCompanderWrapper>(NewByName("TStoreCompander", "TStoreCompanderWrapper"));
    // The wrapper is given the decompressor by name, and the name of the cleanup class is derived
    // from the same text.
    LO_CHECK_EQ(wrapper->Init(LOStore(), "TSimpleStoreDecompressor", root, 0), 0);
    static_cast<TStoreCompander*>(wrapper)->Delete();
    // The first deletion comes before the class is registered, so it shows that the flag stays
    // false without it. Registering earlier would leave the second check proving nothing.
    LO_CHECK(!gCleanedUp);
    kRawCleanupClass.Register();
    wrapper = ProtocolCast<TStoreCompanderWrapper>(NewByName("TStoreCompander", "TStoreCompanderWrapper"));
    LO_CHECK_EQ(wrapper->Init(LOStore(), "TSimpleStoreDecompressor", root, 0), 0);
    static_cast<TStoreCompander*>(wrapper)->Delete();
    LO_CHECK(gCleanedUp);
  });
}

// The endpoint side as the script communications will provide it: a client endpoint for any endpoint
// frame that says so, and a pipe that delivers a package.
std::vector<uint8_t> gEndpointBytes;
long gPipesMade = 0;
CPipe* gAddedPipe = nullptr;

// The address returned is just a non-null token for a connected endpoint, since
// NewTestEndpointPipe ignores its first argument. Null stands for no client endpoint.
void* ClientOf(const RefVar& endpoint) {
  return IsFrame(endpoint) && NOTNIL(GetSlot(endpoint, "connected")) ? &gEndpointBytes : nullptr;
}

// The requested buffer size becomes the chunk size of the pipe. The pipe is allocated with new and
// the tests keep no pointer to it, so it is the caller's from here on.
CPipe* NewTestEndpointPipe(void*, long bufferSize) {
  ++gPipesMade;
  return new TChunkPipe(gEndpointBytes, {bufferSize});
}

void AddedToWorld(CPipe* pipe) {
  gAddedPipe = pipe;
}

TEST_F(StoredPackagesTest, PackagesFromEndpointsAreStoredThroughTheHooks) {
  large_object_test::RunWithRegistry([&] {
    InitializeStorePackageDecompressors();
    RegisterEndpointPackageNatives();
    RefVar functions(gFunctionFrame);
    SetFrameSlot(functions, RefVar(Intern("RegisterNewPackage")),
                 RefVar(MakeCFunction(RecordRegistration, 3, "records a registration")));
    RefVar endpoint(AllocateFrame());
    // Without the communications' hooks, and without a client endpoint, nothing is read.
    LO_CHECK(FSuckPackageFromEnpoint(LOFrame(), endpoint, RefVar()) == NILREF);
    gClientEndpointProc = ClientOf;
    gNewEndpointPipeProc = NewTestEndpointPipe;
    // The hooks are set now, but the endpoint has no connected slot, so ClientOf returns null. The
    // call must give up before making a pipe, which the count of 0 confirms.
    LO_CHECK(FSuckPackageFromEnpoint(LOFrame(), endpoint, RefVar()) == NILREF);
    LO_CHECK_EQ(gPipesMade, 0);
    SetSlot(endpoint, "connected", RefVar(TRUEREF));
    // The bytes must be in place before the call, since the pipe is built from them while the call
    // runs.
    gEndpointBytes = BuildPackage(Sample(0)).bytes;
    const long before = gRegisterCalls;
    RefVar package(FSuckPackageFromEnpoint(LOFrame(), endpoint, RefVar()));
    LO_CHECK_EQ(gPipesMade, 1);
    LO_CHECK_EQ(gRegisterCalls, before + 1);
    LO_CHECK(IsLargeBinary(package));
    // A pipe that fails is a frames error.
    gEndpointBytes.resize(100);
    LO_CHECK_EQ(CatchError([&] { FSuckPackageFromEnpoint(LOFrame(), endpoint, RefVar()); }).error,
                kPackageErrBadPackage);
    // The package loader's endpoint-pipe hooks forward to the communications' own.
    gEndpointPipeAddToAppWorld = AddedToWorld;
    // An empty pipe is enough, because only its address matters: the hook must hand on the same
    // object.
    TChunkPipe pipe({}, {});
    LO_CHECK_EQ(CallEndpointPipeHook(gEndpointPipeHooks[0], &pipe), 0);
    LO_CHECK(gAddedPipe == &pipe);
    // The test sets no function for the second hook, and calling it must still succeed with 0.
    LO_CHECK_EQ(CallEndpointPipeHook(gEndpointPipeHooks[1], &pipe), 0);
    // The hooks are process-wide pointers, so they are cleared for later tests, which would
    // otherwise reach these test functions.
    gClientEndpointProc = nullptr;
    gNewEndpointPipeProc = nullptr;
    gEndpointPipeAddToAppWorld = nullptr;
  });
}

}  // namespace stored_packages_test
