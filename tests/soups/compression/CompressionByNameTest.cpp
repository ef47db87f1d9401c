// The coders and companders made by name: in a task world with the class registry running, what each
// registration function registers, instances of every class record made by name, lookups by
// capability, pages round-tripped through instances made by name, and unknown names answering null.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "CompressionSamples.h"
#include "base/ClassRegistry.h"
#include "soups/compression/ArithmeticCompressor.h"
#include "soups/compression/BrevixCompressor.h"
#include "soups/compression/Compression.h"
#include "soups/compression/LZCompressor.h"
#include "soups/compression/StoreCompander.h"
#include "soups/compression/UnicodeCompressor.h"
#include "stores/BigEndian.h"
#include "stores/HostStore.h"
#include "tests/support/TaskBodies.h"

namespace {

using namespace compression_samples;

// The order of this table and the next is the order in which AllRecords lists the records. The
// registration test compares lists in that order.
const TClassInfo* const kCoderRecords[] = {
    &TLZCompressor::kClassInfo,         &TLZDecompressor::kClassInfo,
    &TLZCallbackCompressor::kClassInfo, &TBrevixCompressor::kClassInfo,
    &TBrevixDecompressor::kClassInfo,   &TBrevixCallbackCompressor::kClassInfo,
    &TArithmeticCompressor::kClassInfo, &TArithmeticDecompressor::kClassInfo,
    &TUnicodeCompressor::kClassInfo,    &TUnicodeDecompressor::kClassInfo,
};

const TClassInfo* const kCompanderRecords[] = {&TSimpleStoreCompander::kClassInfo,
                                               &TLZStoreCompander::kClassInfo,
                                               &TPixelMapCompander::kClassInfo};

// The records among `records` that the running registry holds.
std::vector<const TClassInfo*> Registered(const std::vector<const TClassInfo*>& records) {
  std::vector<const TClassInfo*> found;
  for (const TClassInfo* record : records)
    if (GetProtocolRegistry()->IsRegistered(record, true)) found.push_back(record);
  return found;
}

// Coders come first and companders after them. A record added to either table is picked up by both
// the registration test and the test that makes every record by name.
std::vector<const TClassInfo*> AllRecords() {
  std::vector<const TClassInfo*> all(std::begin(kCoderRecords), std::end(kCoderRecords));
  all.insert(all.end(), std::begin(kCompanderRecords), std::end(kCompanderRecords));
  return all;
}

// Each function must register its own records and nothing else from the two tables. The check is
// made against all records, so one registered by mistake fails the case just as a missing one
// does.
TEST(CompressionByName, EachRegistrationFunctionRegistersItsRecords) {
  struct Case {
    void (*registration)();
    std::vector<const TClassInfo*> records;
  };
  const Case cases[] = {
      {InitializeCompression, {std::begin(kCoderRecords), std::end(kCoderRecords)}},
      {InitLZDecompression, {&TLZDecompressor::kClassInfo}},
      {InitArithmeticCompression, {&TArithmeticCompressor::kClassInfo, &TArithmeticDecompressor::kClassInfo}},
      {InitUnicodeCompression, {&TUnicodeCompressor::kClassInfo, &TUnicodeDecompressor::kClassInfo}},
      {InitBrevixCompression,
       {&TBrevixCompressor::kClassInfo, &TBrevixDecompressor::kClassInfo,
        &TBrevixCallbackCompressor::kClassInfo}},
      {InitBrevixDecompression, {&TBrevixDecompressor::kClassInfo}},
      {InitializeStoreCompanders, {&TSimpleStoreCompander::kClassInfo, &TLZStoreCompander::kClassInfo}},
      {InitGfxCompression, {&TPixelMapCompander::kClassInfo}},
  };
  for (const Case& c : cases) {
    // Every case runs in a world of its own and starts the registry there, so what an earlier case
    // registered does not count.
    EXPECT_TRUE(WorldPassed(RunInTasks({[&] {
      StartupProtocolRegistry();
      c.registration();
      std::vector<const TClassInfo*> expected = Registered(AllRecords());
      std::vector<const TClassInfo*> wanted;
      // The wanted records are gathered in the order of AllRecords, not in the order the case
      // lists them. Registered keeps that order too, so the two vectors can be compared directly.
      for (const TClassInfo* record : AllRecords())
        if (std::find(c.records.begin(), c.records.end(), record) != c.records.end()) wanted.push_back(record);
      EXPECT_EQ(expected, wanted);
    }})));
  }
}

TEST(CompressionByName, PixelMapCompanderIsRegisteredOnlyWhenTheRegistryRuns) {
  EXPECT_TRUE(WorldPassed(RunInTasks({[] {
    InitGfxCompression();  // no registry yet: nothing happens
    StartupProtocolRegistry();
    // The call made before the registry started must not take effect later, once there is a
    // registry.
    EXPECT_FALSE(GetProtocolRegistry()->IsRegistered(&TPixelMapCompander::kClassInfo, true));
    InitGfxCompression();
    EXPECT_TRUE(GetProtocolRegistry()->IsRegistered(&TPixelMapCompander::kClassInfo, true));
    // No implementation name is given, so the class is chosen by its capabilities alone. The
    // string asks for the decompressor and the compressor together, and the pixel map compander is
    // the record that answers.
    auto* compander = ProtocolCast<TStoreCompander>(
        NewByName("TStoreCompander", nullptr, "TLZDecompressor; TLZCompressor"));
    ASSERT_NE(compander, nullptr);
    EXPECT_EQ(compander->ClassInfo(), &TPixelMapCompander::kClassInfo);
    compander->Delete();
  }})));
}

// Makes an instance of `record` by its names through the interface's own constructor.
TProtocol* MakeByName(const TClassInfo* record) {
  // Each interface has its own New, so the interface name in the record picks the function.
  // Whatever matches none of the four is taken for a store compander. A record with another
  // interface needs its own line here, or the lookup would go to the wrong interface.
  const char* name = record->ImplementationName();
  const char* interface = record->InterfaceName();
  if (std::strcmp(interface, "TCompressor") == 0) return TCompressor::New(name);
  if (std::strcmp(interface, "TDecompressor") == 0) return TDecompressor::New(name);
  if (std::strcmp(interface, "TCallbackCompressor") == 0) return TCallbackCompressor::New(name);
  if (std::strcmp(interface, "TCallbackDecompressor") == 0) return TCallbackDecompressor::New(name);
  return TStoreCompander::New(name);
}

TEST(CompressionByName, EveryRecordIsMadeByNameAndUnknownNamesAnswerNull) {
  EXPECT_TRUE(WorldPassed(RunInTasks({[] {
    StartupProtocolRegistry();
    InitializeCompression();
    InitializeStoreCompanders();
    InitGfxCompression();
    // The registry counts live instances (the shared LZ decompressor is one already).
    for (const TClassInfo* record : AllRecords()) {
      unsigned long before = 0;
      unsigned long count = 0;
      // The count is taken for each record just before its instance is made, because some classes
      // already have one. The checks are on the difference: one more after making it, and back to
      // the start after Delete.
      record->HasInstances(&before);
      TProtocol* instance = MakeByName(record);
      ASSERT_NE(instance, nullptr) << record->ImplementationName();
      // A successful lookup is not enough: the instance must belong to this very record, not to
      // another class of the same interface.
      EXPECT_EQ(instance->ClassInfo(), record);
      record->HasInstances(&count);
      EXPECT_EQ(count, before + 1) << record->ImplementationName();
      instance->Delete();
      record->HasInstances(&count);
      EXPECT_EQ(count, before) << record->ImplementationName();
    }
    // The coders' own helper takes the registry's path.
    TCompressor* compressor =
        NewCompressionInstance<TCompressor>("TCompressor", "TBrevixCompressor", TLZCompressor::kClassInfo);
    ASSERT_NE(compressor, nullptr);
    EXPECT_EQ(compressor->ClassInfo(), &TBrevixCompressor::kClassInfo);
    compressor->Delete();
    // An unknown name answers null here and does not turn into an instance of the LZ record passed
    // with it.
    EXPECT_EQ(NewCompressionInstance<TCompressor>("TCompressor", "TNoSuchCompressor", TLZCompressor::kClassInfo),
              nullptr);
    EXPECT_EQ(TCompressor::New("TNoSuchCompressor"), nullptr);
    EXPECT_EQ(TDecompressor::New("TLZCompressor"), nullptr);  // registered under another interface
    EXPECT_EQ(TCallbackCompressor::New("TLZCompressor"), nullptr);
    EXPECT_EQ(TCallbackDecompressor::New("TUnicodeCompressor"), nullptr);
    EXPECT_EQ(TStoreCompander::New("TNoSuchCompander"), nullptr);
    EXPECT_EQ(TStoreDecompressor::New("TLZStoreDecompressor"), nullptr);  // the package store's, not here
  }})));
}

// Here the caller knows only the name of a store decompressor and needs the streaming compressor
// that writes what it reads. The compressor's record lists the decompressor's name as a
// capability, and the lookup goes by that.
TEST(CompressionByName, CallbackCompressorsAreFoundByTheirStoreDecompressors) {
  EXPECT_TRUE(WorldPassed(RunInTasks({[] {
    StartupProtocolRegistry();
    InitializeCompression();
    struct Case {
      const char* capability;
      const TClassInfo* record;
    } cases[] = {
        {"TLZRelocStoreDecompressor", &TLZCallbackCompressor::kClassInfo},
        {"TLZStoreDecompressor", &TLZCallbackCompressor::kClassInfo},
        {"TBrevixRelocStoreDecompressor", &TBrevixCallbackCompressor::kClassInfo},
        {"TBrevixStoreDecompressor", &TBrevixCallbackCompressor::kClassInfo},
        {"TSimpleStoreDecompressor", nullptr},
        {"TSimpleRelocStoreDecompressor", nullptr},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(GetProtocolRegistry()->Satisfy("TCallbackCompressor", nullptr, c.capability), c.record)
          << c.capability;
      // Satisfy finds the record and NewByName makes the instance. Both must agree in every row,
      // and in the two rows for the simple decompressors both answer null.
      TProtocol* instance = NewByName("TCallbackCompressor", nullptr, c.capability);
      EXPECT_EQ(instance != nullptr ? instance->ClassInfo() : nullptr, c.record) << c.capability;
      if (instance != nullptr) instance->Delete();
    }
    // The same capability asked for under another interface finds nothing, so a plain compressor
    // is not handed out where a streaming one is needed.
    EXPECT_EQ(GetProtocolRegistry()->Satisfy("TCompressor", nullptr, "TLZStoreDecompressor"), nullptr);
  }})));
}

// The output callback for the streaming compressors. The refCon is the Bytes vector to append to,
// and the last-piece flag is ignored because the callers read the vector only after they have
// deleted the compressor.
long Collect(void* refCon, void* data, unsigned long size, unsigned char) {
  auto* bytes = static_cast<Bytes*>(refCon);
  bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  return 0;
}

// Codes `page` with the compressor named and expands it with the decompressor named.
Bytes RoundTrip(const char* compressorName, const char* decompressorName, Bytes page) {
  TCompressor* compressor = TCompressor::New(compressorName);
  TDecompressor* decompressor = TDecompressor::New(decompressorName);
  EXPECT_NE(compressor, nullptr);
  EXPECT_NE(decompressor, nullptr);
  // The expectations above record a failure but do not stop the function, so it must not go on to
  // use a null pointer. The empty result then fails the caller's comparison as well.
  if (compressor == nullptr || decompressor == nullptr) return {};
  EXPECT_EQ(compressor->Init(nullptr), 0);
  EXPECT_EQ(decompressor->Init(nullptr), 0);
  // The buffer gets the size the compressor itself estimates for this page, so the estimate is
  // tested along with the coding: if it were too small, Compress would have to fail.
  Bytes chunk(compressor->EstimatedCompressedSize(page.data(), page.size()));
  unsigned long size = 0;
  EXPECT_EQ(compressor->Compress(&size, chunk.data(), chunk.size(), page.data(), page.size()), 0);
  // The buffer has 16 bytes more than the page. A decompressor that produces too much then gives a
  // longer result, and the comparison with the page shows it.
  Bytes out(page.size() + 16, 0xEE);
  unsigned long produced = 0;
  EXPECT_EQ(decompressor->Decompress(&produced, out.data(), out.size(), chunk.data(), size), 0);
  out.resize(produced);
  compressor->Delete();
  decompressor->Delete();
  return out;
}

TEST(CompressionByName, PagesRoundTripThroughInstancesMadeByName) {
  EXPECT_TRUE(WorldPassed(RunInTasks({[] {
    StartupProtocolRegistry();
    InitializeCompression();
    for (SampleKind kind : kSampleKinds) {
      Bytes page = MakeSample(kind, 1024, 45);
      EXPECT_EQ(RoundTrip("TLZCompressor", "TLZDecompressor", page), page) << SampleName(kind);
      EXPECT_EQ(RoundTrip("TBrevixCompressor", "TBrevixDecompressor", page), page) << SampleName(kind);
      // The page-cutting streaming coders make their inner compressor by name as well.
      for (const char* name : {"TLZCallbackCompressor", "TBrevixCallbackCompressor"}) {
        TCallbackCompressor* stream = TCallbackCompressor::New(name);
        ASSERT_NE(stream, nullptr) << name;
        ASSERT_EQ(stream->Init(nullptr), 0) << name;
        Bytes chunk;
        stream->fCallback = Collect;
        stream->fRefCon = &chunk;
        // WriteChunk takes a pointer to writable bytes, so it is given a copy and the page stays
        // as it was for the comparison.
        Bytes source = page;
        EXPECT_EQ(stream->WriteChunk(source.data(), long(source.size())), 0) << name;
        EXPECT_EQ(stream->Flush(), 0) << name;
        stream->Delete();
        TDecompressor* decompressor =
            TDecompressor::New(name[1] == 'L' ? "TLZDecompressor" : "TBrevixDecompressor");
        ASSERT_NE(decompressor, nullptr);
        Bytes out(1024, 0xEE);
        unsigned long produced = 0;
        // The input is exactly one page of 1024 bytes, so the stream consists of one chunk and a
        // plain decompressor can expand it in a single call. A longer source would give several
        // chunks.
        EXPECT_EQ(decompressor->Decompress(&produced, out.data(), out.size(), chunk.data(), chunk.size()), 0)
            << name;
        EXPECT_EQ(produced, 1024u) << name;
        EXPECT_EQ(out, page) << name << " " << SampleName(kind);
        decompressor->Delete();
      }
    }
  }})));
}

// Builds the smallest large object by hand and sends one page through every compander, once with
// each setting of the shared argument. The root names the chunk array, and the array names the
// page object.
TEST(CompressionByName, CompandersMadeByNamePageALargeObject) {
  EXPECT_TRUE(WorldPassed(RunInTasks({[] {
    StartupProtocolRegistry();
    InitializeCompression();
    InitializeStoreCompanders();
    InitGfxCompression();
    TStore* store = NewProtocolFrom<TStore>(THostStore::kClassInfo);
    ASSERT_EQ(store->Init(nullptr, 1 << 20, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(store->Format(), 0);
    unsigned long pageId = 0;
    unsigned long chunkArrayId = 0;
    unsigned long rootId = 0;
    unsigned long parametersId = 0;
    // The page object starts empty and only its id is needed now. The compander's Write gives it
    // its contents.
    ASSERT_EQ(store->NewObject(0, &pageId), 0);
    ASSERT_EQ(store->NewObject(0, &parametersId), 0);
    uint8_t entry[4];
    // The chunk array has one 4-byte entry for each page, holding the page object's id with the
    // high byte first. One entry is enough for 1024 bytes.
    PutBigEndian32(entry, uint32_t(pageId));
    ASSERT_EQ(store->NewObject(reinterpret_cast<char*>(entry), 4, &chunkArrayId), 0);
    PackageRoot root;
    // The root begins with the id of the chunk array, so the array has to exist before the root is
    // written.
    PutBigEndian32(root.bytes, uint32_t(chunkArrayId));
    ASSERT_EQ(store->NewObject(reinterpret_cast<char*>(root.bytes), kLargeObjectRootSize, &rootId), 0);
    Bytes page = MakeSample(SampleKind::kText, 1024, 7);
    for (const TClassInfo* record : kCompanderRecords) {
      for (unsigned char shared : {0, 1}) {
        TStoreCompander* writer = TStoreCompander::New(record->ImplementationName());
        ASSERT_NE(writer, nullptr) << record->ImplementationName();
        // The writer passes 0 as the fourth argument and the reader below passes 1. The shared
        // argument is the same for both, so a page is read back under the setting it was written
        // with.
        ASSERT_EQ(writer->Init(store, rootId, parametersId, 0, shared), 0) << record->ImplementationName();
        Bytes source = page;
        ASSERT_EQ(writer->Write(0, reinterpret_cast<char*>(source.data()), 1024, 0), 0);
        // The writer is gone before the reader is made, so the page must come back from the store
        // and not from anything the writer still held.
        writer->Delete();
        TStoreCompander* reader = TStoreCompander::New(record->ImplementationName());
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->Init(store, rootId, parametersId, 1, shared), 0);
        Bytes out(1024, 0xEE);
        ASSERT_EQ(reader->Read(0, reinterpret_cast<char*>(out.data()), 1024, 0), 0);
        EXPECT_EQ(out, page) << record->ImplementationName() << " shared " << int(shared);
        reader->Delete();
      }
    }
    // The shared objects were made by name and are of the LZ kinds.
    TCompressor* compressor = nullptr;
    TDecompressor* decompressor = nullptr;
    // Either object can be asked for or left out by passing null. What is received here has to be
    // given back with the release call below.
    ASSERT_EQ(GetSharedLZObjects(&compressor, &decompressor, nullptr, nullptr), 0);
    EXPECT_EQ(compressor->ClassInfo(), &TLZCompressor::kClassInfo);
    EXPECT_EQ(decompressor->ClassInfo(), &TLZDecompressor::kClassInfo);
    ReleaseSharedLZObjects(compressor, decompressor, nullptr);
    // With this test's own reference returned, the count reaches 0 only if all the companders
    // above gave theirs back when they were deleted.
    EXPECT_EQ(SharedLZCompressorReferences(), 0);
    store->Delete();
  }})));
}

// A replacement LZ compressor of a higher version that counts the chunks it codes.
long gReplacementChunks = 0;

// Counts the call and leaves the coding to the LZ class, so its chunks are ordinary LZ chunks.
// Overriding one Compress hides the base's other overloads of that name, and the using declaration
// makes them visible again.
class TCountingLZCompressor : public TLZCompressor {
 public:
  static const TClassInfo kClassInfo;
  long Compress(unsigned long* compressedSize, void* destination, unsigned long destinationSize, void* source,
                unsigned long sourceSize) override {
    gReplacementChunks++;
    return TLZCompressor::Compress(compressedSize, destination, destinationSize, source, sourceSize);
  }
  using TCompressor::Compress;
};

// The record has the same implementation and interface names as the ordinary LZ compressor and
// differs in its version. A lookup by name therefore finds two candidates, and the higher version
// is taken.
constinit const TClassInfo TCountingLZCompressor::kClassInfo =
    MakeClassInfo<TCountingLZCompressor>("TLZCompressor", "TCompressor", kNoCapabilities, kClassVersion1);

TEST(CompressionByName, ARegisteredReplacementServesTheCodersOwnInstances) {
  EXPECT_TRUE(WorldPassed(RunInTasks({[] {
    StartupProtocolRegistry();
    InitializeCompression();
    InitializeStoreCompanders();
    // The ordinary LZ compressor is registered already. The replacement comes second and must
    // still be the one that later lookups find.
    ASSERT_EQ(TCountingLZCompressor::kClassInfo.Register(), 0);
    Bytes page = MakeSample(SampleKind::kText, 1024, 3);
    // The page-cutting streaming compressor's inner compressor.
    TCallbackCompressor* stream = TCallbackCompressor::New("TLZCallbackCompressor");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->Init(nullptr), 0);
    Bytes chunks;
    stream->fCallback = Collect;
    stream->fRefCon = &chunks;
    // One full page is coded during the write itself, with no Flush, so the replacement must have
    // counted exactly one chunk.
    EXPECT_EQ(stream->WriteChunk(page.data(), long(page.size())), 0);
    stream->Delete();
    EXPECT_EQ(gReplacementChunks, 1);
    // The shared compressor of the companders.
    TCompressor* shared = nullptr;
    // The shared compressor is made by name too, so it must be of the replacement's class. Only
    // the compressor is asked for, and the release passes null for the rest in the same way.
    ASSERT_EQ(GetSharedLZObjects(&shared, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(shared->ClassInfo(), &TCountingLZCompressor::kClassInfo);
    ReleaseSharedLZObjects(shared, nullptr, nullptr);
  }})));
}

}  // namespace
