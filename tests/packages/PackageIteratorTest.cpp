// The package iterators over a table of images made by the test builder: good images and one per
// fault, read from memory and through a pipe that delivers odd chunk sizes, with the same answers and
// nothing left allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "kernel/Boot.h"
#include "packages/PackageClient.h"
#include "packages/PackageErrors.h"
#include "packages/PackageIterator.h"
#include "soups/large-objects/PackageHooks.h"
#include "tests/packages/PackageBuilder.h"

namespace package_iterator_test {

// Checks the package iterator by reading the same image twice, once from memory and once through a
// chunked pipe, and comparing what the two answer. Each table case builds an image, patches some
// bytes and names the result Init must give; Answers and Relocations turn an iterator's state into
// text so that one comparison covers it. Further tests pin exact values, cut images and pipes
// short, mutate images at random, call the size hook and make the pipe throw. Many compare heap
// use before and after, once the pipe iterators are gone.
TestPackage ThreePartPackage() {
  TestPackage package;
  package.copyright = u"(c) nobody";
  TestPart first;
  first.data = {1, 2, 3, 4, 5};
  first.flags = 0x80 | 1;
  // Differs from the real data size of 5, so an iterator that mixed up the two sizes would show
  // it.
  first.size2 = 77;
  first.info = {'i', 'n', 'f', 'o'};
  TestPart second;
  second.data.assign(300, 0xAB);
  second.type = TestCode("soup");
  second.flags = 0x10 | 0x20 | 0x100 | 0x1000;
  // Naming a compressor makes the builder add 0x40 to the flags above.
  second.compressor = "TLZStoreDecompressor";
  TestPart third;
  third.data = {9};
  third.flags = 2 | 0x2000;
  package.parts = {first, second, third};
  return package;
}

// The three entries hold 5, 1 and 0 words, which covers padding of 3 bytes for the first two and
// an entry that is nothing but its own 4-byte head.
TestPackage RelocatedPackage() {
  TestPackage package = ThreePartPackage();
  package.relocation = true;
  package.relocations = {{0, {1, 2, 3, 4, 5}}, {1, {7}}, {3, {}}};
  return package;
}

// Everything an iterator answers, as text.
std::string Answers(TPackageIterator& iterator, const uint8_t* image) {
  std::string out;
  auto add = [&](const std::string& name, unsigned long value) {
    out += name + "=" + std::to_string(value) + " ";
  };
  add("format", iterator.PackageFormatVersion());
  add("id", iterator.GetPackageId());
  add("flags", iterator.PackageFlags());
  add("version", iterator.GetVersion());
  add("size", iterator.PackageSize());
  add("created", iterator.CreationDate());
  add("modified", iterator.ModifyDate());
  add("directory", iterator.DirectorySize());
  add("parts", iterator.NumberOfParts());
  add("dispatch", iterator.ForDispatchOnly());
  UniChar text[40];
  TPackageIterator::CopyText(iterator.PackageName(), text, 32);
  out += "name=" + std::string(text, text + Ustrlen(text)) + " ";
  out += iterator.Copyright() == nullptr ? "no-copyright " : "copyright ";
  // Runs one index past the last part on purpose, so the answers for a part that does not exist
  // are compared as well. For an image without parts that is the sole index asked.
  for (unsigned long k = 0; k <= iterator.NumberOfParts(); ++k) {
    PartInfo info;
    // A value set beforehand, so the text shows whether GetPartInfo wrote the field.
    info.kind = 99;
    iterator.GetPartInfo(k, &info);
    add("kind", info.kind);
    add("type", info.type);
    add("psize", info.size);
    add("size2", info.size2);
    add("infoSize", info.infoSize);
    // The info blob has no terminator, so its length comes from infoSize; the compressor name
    // below is read up to its zero.
    if (info.info != nullptr) out += std::string(info.info, info.info + info.infoSize) + " ";
    if (info.compressor != nullptr) out += std::string(info.compressor) + " ";
    // From memory the field is an address, which differs from run to run; taking off the image's
    // start makes it an offset that can be compared with the pipe's value. A 0 stays 0 and is not
    // shifted.
    add("data",
        iterator.FromPipe() || info.data == 0 ? info.data : info.data - reinterpret_cast<uintptr_t>(image));
    // Packs five flags into one number: autoLoad and compressed alone give 1 + 4 = 5.
    add("flags",
        info.autoLoad | info.flag5 << 1 | info.compressed << 2 | info.notify << 3 | info.autoCopy << 4);
    add("offset", iterator.GetPartDataOffset(k));
    add("processor", iterator.ProcessorTypeOfPart(k));
    add("extent", iterator.PartExtent(k));
  }
  add("relocation", iterator.RelocationSize());
  add("page", iterator.RelocationPageSize());
  add("base", iterator.RelocationBaseAddress());
  return out;
}

// Lists each entry as its page, a colon and its words, then the walker's last result. Entries must
// be fetched with GetRelocationChunkInfo before the walker gets them; if that fails, the text is
// just "failed".
std::string Relocations(TPackageIterator& iterator) {
  std::string out;
  if (iterator.GetRelocationChunkInfo() != 0) return "failed";
  TRelocationWalker walker(iterator.RelocationEntries(), iterator.RelocationEntriesSize());
  unsigned long page = 0;
  unsigned long count = 0;
  const unsigned char* words = nullptr;
  long result;
  while ((result = walker.Next(&page, &count, &words)) == 1) {
    out += std::to_string(page) + ":";
    for (unsigned long k = 0; k < count; ++k)
      out += std::to_string(words[k]) + ",";
    out += " ";
  }
  // The loop ends on whatever is not 1, so the number tells a normal end, 0, from a walk that
  // stopped for another reason.
  return out + "end " + std::to_string(result);
}

// One row of the table: make describes the package, patch edits the finished bytes, and expected
// is what Init must return from memory and from a pipe alike.
struct ImageCase {
  const char* name;
  long expected;
  std::function<TestPackage()> make;
  std::function<void(BuiltPackage&)> patch;
};

void NoPatch(BuiltPackage&) {}

// Most faults are patched into an otherwise good image, so that one field at a time is wrong. The
// first five rows must be accepted, the others refused. In the three-part image the variable data
// starts at 148 and the directory ends at 216.
std::vector<ImageCase> Cases() {
  return {
      {"no parts", 0,
       [] {
         TestPackage p;
         return p;
       },
       NoPatch},
      {"three parts", 0, ThreePartPackage, NoPatch},
      {"relocated", 0, RelocatedPackage, NoPatch},
      {"format 0, no name, dispatch only", 0,
       [] {
         TestPackage p = ThreePartPackage();
         p.formatVersion = '0';
         // An empty name still leaves a 2-byte terminator and a length of 2, so the patch below
         // sets the length to 0 as well.
         p.name.clear();
         // 0x1F00 puts 31 in byte 14 of the image, which is accepted; a later row puts 32 there
         // and expects a refusal.
         p.flags = 0x80000000 | 0x1F00;
         return p;
       },
       [](BuiltPackage& b) { PutHalf(b.bytes, 26, 0); }},
      {"copyright length 0 with an offset", 0, ThreePartPackage,
       [](BuiltPackage& b) { PutHalf(b.bytes, 22, 0); }},
      {"signature '2'", kPackageErrBadPackage, ThreePartPackage, [](BuiltPackage& b) { b.bytes[7] = '2'; }},
      {"reserved flags byte 32", kPackageErrBadPackage, ThreePartPackage,
       [](BuiltPackage& b) { b.bytes[14] = 32; }},
      {"directory smaller than the entries", kPackageErrBadPackage, ThreePartPackage,
       [](BuiltPackage& b) { PutWord(b.bytes, 44, 52 + 32 * 2); }},
      {"huge part count", kPackageErrBadPackage, ThreePartPackage,
       [](BuiltPackage& b) { PutWord(b.bytes, 48, 0x7FFFFFFF); }},
      {"directory past the package", kPackageErrBadPackage, ThreePartPackage,
       [](BuiltPackage& b) { PutWord(b.bytes, 44, GetWord(b.bytes, 28) + 4); }},
      {"name offset past the variable data", kPackageErrBadPackage, ThreePartPackage,
       [](BuiltPackage& b) { PutHalf(b.bytes, 24, b.directorySize - b.variableStart); }},
      {"name without a terminator", kPackageErrBadPackage,
       [] {
         TestPackage p;
         return p;
       },
       [](BuiltPackage& b) {
         // Runs to the end of the directory so that the terminator and any padding are overwritten
         // too.
         for (unsigned long at = b.variableStart; at < b.directorySize; ++at)
           b.bytes[at] = 'x';
       }},
      {"copyright offset past the variable data", kPackageErrBadPackage, ThreePartPackage,
       [](BuiltPackage& b) { PutHalf(b.bytes, 20, 0xFFF0); }},
      {"info past the variable data", kPackageErrBadPackage, ThreePartPackage,
       [](BuiltPackage& b) { PutHalf(b.bytes, 52 + 26, 0x400); }},
      {"compressor offset past the variable data", kPackageErrBadPackage, ThreePartPackage,
       [](BuiltPackage& b) { PutHalf(b.bytes, 52 + 32 + 28, b.directorySize - b.variableStart); }},
      {"compressor without a terminator", kPackageErrBadPackage, ThreePartPackage,
       [](BuiltPackage& b) {
         // Reads the second part's compressor offset back from its entry: here 46, so the
         // overwriting starts at 148 + 46 = 194.
         const unsigned long start = b.variableStart + (b.bytes[52 + 32 + 28] << 8 | b.bytes[52 + 32 + 29]);
         for (unsigned long at = start; at < b.directorySize; ++at)
           b.bytes[at] = 'x';
       }},
      {"part offset past the package", kPackageErrBadPackage, ThreePartPackage,
       [](BuiltPackage& b) { PutWord(b.bytes, 52 + 64, GetWord(b.bytes, 28)); }},
      {"part size past the package", kPackageErrBadPackage, ThreePartPackage,
       [](BuiltPackage& b) { PutWord(b.bytes, 52 + 64 + 4, 5); }},
      {"part offset and size overflow", kPackageErrBadPackage, ThreePartPackage,
       [](BuiltPackage& b) {
         // In 32 bits the sum wraps: 0xFFFFFFF0 + 0x20 = 0x10, which would pass a plain comparison
         // with the package size.
         PutWord(b.bytes, 52 + 64, 0xFFFFFFF0);
         PutWord(b.bytes, 52 + 64 + 4, 0x20);
       }},
      {"part offsets falling", kPackageErrBadPackage, ThreePartPackage,
       [](BuiltPackage& b) {
         // Both parts still lie inside the package: the first now takes 1 byte at 8, the second
         // 300 bytes from 0. Their order is what is wrong.
         PutWord(b.bytes, 52 + 32, 0);
         PutWord(b.bytes, 52, 8);
         PutWord(b.bytes, 56, 1);
       }},
      {"relocation reserved word 1", kPackageErrBadPackage, RelocatedPackage,
       [](BuiltPackage& b) { PutWord(b.bytes, b.directorySize, 1); }},
      {"relocation size 19", kPackageErrBadPackage, RelocatedPackage,
       [](BuiltPackage& b) { PutWord(b.bytes, b.directorySize + 4, 19); }},
      {"relocation past the package", kPackageErrBadPackage, RelocatedPackage,
       [](BuiltPackage& b) { PutWord(b.bytes, b.directorySize + 4, 0xFFFFFF00); }},
      {"relocation header past the package", kPackageErrBadPackage,
       [] {
         // Built without a relocation block, so the image ends with its directory, at 52 + 20 =
         // 72. Setting the relocation bit below claims a 20-byte header where there are no bytes
         // left.
         TestPackage p;
         return p;
       },
       [](BuiltPackage& b) { b.bytes[12 + 0] |= 0x04; }},
  };
}

}  // namespace package_iterator_test

namespace {

using package_iterator_test::Answers;
using package_iterator_test::Cases;
using package_iterator_test::Relocations;

// Every row is read from memory once and through two pipes. The answers are compared for refused
// images too, so an iterator whose Init failed must answer the same from both sources.
TEST(PackageIterator, BothIteratorsGiveTheSameAnswersForEveryImage) {
  const Size usedBefore = TotalUsedInHeap(GetHeap());
  for (const auto& testCase : Cases()) {
    SCOPED_TRACE(testCase.name);
    BuiltPackage built = BuildPackage(testCase.make());
    testCase.patch(built);
    std::vector<uint8_t> image = built.bytes;
    TPackageIterator memory(image.data(), image.size());
    ASSERT_EQ(memory.Init(), testCase.expected);
    // The empty list lets the pipe deliver what is asked; the other cuts reads into pieces of 1,
    // 3, 7, 2 and 13 bytes, so fields get split across chunks.
    for (std::vector<long> chunks : {std::vector<long>{}, std::vector<long>{1, 3, 7, 2, 13}}) {
      TChunkPipe pipe(image, chunks);
      {
        TPackageIterator streamed(&pipe);
        ASSERT_EQ(streamed.Init(), testCase.expected);
        EXPECT_EQ(Answers(streamed, image.data()), Answers(memory, image.data()));
        if (testCase.expected == 0) {
          // Must come before the position check: fetching the entries is what moves the pipe on
          // past the relocation block.
          EXPECT_EQ(Relocations(streamed), Relocations(memory));
          // The pipe stands at the first byte of the part data.
          EXPECT_EQ(pipe.Position(), streamed.PartDataStart());
        }
      }
      // The pipe's iterator has left its scope by now, but the one over memory is still alive, so
      // it must not be holding heap memory either.
      EXPECT_EQ(TotalUsedInHeap(GetHeap()), usedBefore);
    }
  }
}

TEST(PackageIterator, AcceptedImagesSayWhatTheBuilderWrote) {
  BuiltPackage built = BuildPackage(package_iterator_test::RelocatedPackage());
  TPackageIterator iterator(built.bytes.data(), built.bytes.size());
  ASSERT_EQ(iterator.Init(), 0);
  // The image holds the character '1'; the iterator answers the number.
  EXPECT_EQ(iterator.PackageFormatVersion(), 1u);
  EXPECT_EQ(iterator.NumberOfParts(), 3u);
  EXPECT_EQ(iterator.RelocationSize(), built.relocationSize);
  // An entry of 5 words takes 12 bytes: 4 + 5 rounded up to 4.
  EXPECT_EQ(built.relocationSize, 20u + 12 + 8 + 4);
  EXPECT_EQ(Relocations(iterator), "0:1,2,3,4,5, 1:7, 3: end 0");
  PartInfo info;
  iterator.GetPartInfo(1, &info);
  // Follows the order of the image: 216 for the directory, 44 for the relocation block and 8 for
  // the padded first part put the second part 268 bytes in.
  EXPECT_EQ(info.data, reinterpret_cast<uintptr_t>(built.bytes.data()) + built.directorySize +
                           built.relocationSize + built.partOffsets[1]);
  EXPECT_EQ(std::string(info.compressor), "TLZStoreDecompressor");
  EXPECT_EQ(iterator.ProcessorTypeOfPart(1), 0x1000u);
  // Index 3 is one past the last part and answers 0.
  EXPECT_EQ(iterator.GetPartDataOffset(3), 0u);
  // The extent is the distance to the next part, 8, and so includes the padding after the 5 data
  // bytes.
  EXPECT_EQ(iterator.PartExtent(0), built.partOffsets[1] - built.partOffsets[0]);
  UniChar name[40];
  TPackageIterator::CopyText(iterator.PackageName(), name, 32);
  EXPECT_EQ(std::u16string(name, name + Ustrlen(name)), u"demo:TEST");
  // Comes last because it clears the directory: the checks after it expect size 0 and a null name.
  iterator.DisposeDirectory();
  EXPECT_EQ(iterator.PackageSize(), 0u);
  EXPECT_EQ(iterator.PackageName(), nullptr);
}

TEST(PackageIterator, HeaderTestNeedsFiftyTwoBytesAndSignature) {
  BuiltPackage built = BuildPackage(TestPackage{});
  // The second argument is the length the caller vouches for. The image itself is 72 bytes long,
  // so 51 fails on the stated length alone.
  EXPECT_TRUE(IsPackageHeader(built.bytes.data(), 52));
  EXPECT_FALSE(IsPackageHeader(built.bytes.data(), 51));
  built.bytes[7] = '2';
  EXPECT_FALSE(IsPackageHeader(built.bytes.data(), 52));
}

TEST(PackageIterator, PackageLongerThanItsImageIsRefused) {
  BuiltPackage built = BuildPackage(package_iterator_test::ThreePartPackage());
  // The byte cut off is padding after the last part's single data byte, so the refusal comes from
  // the package size in the header, not from lost data.
  TPackageIterator cut(built.bytes.data(), built.bytes.size() - 1);
  EXPECT_EQ(cut.Init(), kPackageErrBadPackage);
  TPackageIterator whole(built.bytes.data(), built.bytes.size());
  EXPECT_EQ(whole.Init(), 0);
}

TEST(PackageIterator, ShortPipeFailsAndLeavesNothingAllocated) {
  BuiltPackage built = BuildPackage(package_iterator_test::RelocatedPackage());
  const Size usedBefore = TotalUsedInHeap(GetHeap());
  // The cuts fall inside the header, right after it, inside the first part entry, one byte before
  // the directory's end, and halfway into the 20-byte relocation header.
  for (size_t keep :
       {size_t{10}, size_t{52}, size_t{60}, built.directorySize - 1, built.directorySize + 10}) {
    SCOPED_TRACE(keep);
    std::vector<uint8_t> bytes(built.bytes.begin(), built.bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    TChunkPipe pipe(bytes, {5});
    TPackageIterator iterator(&pipe);
    EXPECT_EQ(iterator.Init(), kPackageErrBadPackage);
    // A failed Init must not leave a part count behind, even when the header with the count was
    // read whole.
    EXPECT_EQ(iterator.NumberOfParts(), 0u);
  }
  EXPECT_EQ(TotalUsedInHeap(GetHeap()), usedBefore);
  // The relocation entries are read only when asked for: a pipe cut inside them fails then.
  std::vector<uint8_t> bytes(built.bytes.begin(), built.bytes.begin() + built.directorySize + 24);
  TChunkPipe pipe(bytes, {});
  TPackageIterator iterator(&pipe);
  // The pipe holds the directory, the 20-byte relocation header and 4 bytes of entries, so Init
  // has what it needs.
  ASSERT_EQ(iterator.Init(), 0);
  EXPECT_EQ(iterator.GetRelocationChunkInfo(), kPackageErrBadPackage);
}

}  // namespace

namespace package_iterator_mutation_test {

// Reads everything an accepted image offers; with an exact-size copy under the sanitizers any read
// past the image is caught.
unsigned long WalkEverything(TPackageIterator& iterator) {
  // Adding up the bytes makes the code really read them; the caller ignores the sum.
  unsigned long sum = 0;
  for (unsigned long index = 0; index < iterator.NumberOfParts(); ++index) {
    PartInfo info;
    iterator.GetPartInfo(index, &info);
    // Added in 64 bits, so a large offset and size cannot wrap round to a small sum and pass.
    EXPECT_LE(uint64_t{iterator.GetPartDataOffset(index)} + info.size, iterator.PackageSize());
    for (unsigned long k = 0; info.info != nullptr && k < info.infoSize; ++k)
      sum += info.info[k];
    if (info.compressor != nullptr) sum += std::strlen(info.compressor);
  }
  UniChar text[33];
  TPackageIterator::CopyText(iterator.PackageName(), text, 32);
  TPackageIterator::CopyText(iterator.Copyright(), text, 32);
  // Init can accept an image whose relocation entries are then refused, so this ends the walk
  // without failing the test.
  if (iterator.GetRelocationChunkInfo() != 0) return sum;
  TRelocationWalker walker(iterator.RelocationEntries(), iterator.RelocationEntriesSize());
  unsigned long page = 0;
  unsigned long count = 0;
  const unsigned char* words = nullptr;
  while (walker.Next(&page, &count, &words) == 1) {
    for (unsigned long k = 0; k < count; ++k)
      sum += words[k];
  }
  return sum;
}

}  // namespace package_iterator_mutation_test

namespace {

TEST(PackageIterator, MutatedImagesAreRefusedOrReadInsideTheImage) {
  const Size usedBefore = TotalUsedInHeap(GetHeap());
  // A fixed start gives the same mutations on every run, so the round number in a failure message
  // is enough to find the image again.
  unsigned long seed = 2718;
  // A number from 0 to range - 1, so range must not be 0. The multiplication wraps by design, and
  // the upper bits of the state supply the result.
  auto next = [&](unsigned long range) {
    seed = seed * 6364136223846793005UL + 1442695040888963407UL;
    return static_cast<unsigned long>(seed >> 33) % range;
  };
  const std::vector<uint8_t> seeds[] = {BuildPackage(package_iterator_test::ThreePartPackage()).bytes,
                                        BuildPackage(package_iterator_test::RelocatedPackage()).bytes};
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = seeds[round % 2];
    // One to four edits pile up on the same copy, so a cut may be followed by changes to the
    // shorter image.
    for (unsigned long edits = 1 + next(4); edits > 0; --edits) {
      const unsigned long at = next(bytes.size());
      switch (next(3)) {
        case 0:
          bytes[at] = static_cast<uint8_t>(next(256));
          break;
        // The word starts at 8 to 48 in steps of 4, so it ends at byte 51 at most. That spares the
        // signature and fits the shortest image allowed here.
        case 1:
          // A header word or half set to a small or extreme value.
          PutWord(bytes, 8 + 4 * next(11), next(2) == 0 ? next(600) : 0xFFFFFFFF - next(64));
          break;
        default:
          // Cuts to a length from 0 to the present one, which may leave the image as it was.
          bytes.resize(next(bytes.size() + 1));
          // Keeps at least 52 bytes, which the header edit above relies on, as does drawing a
          // position from the size. The bytes added back are zeros.
          if (bytes.size() < 52) bytes.resize(52, 0);
          break;
      }
    }
    // A vector that was cut keeps its old capacity, so reading past its end could still land in
    // owned memory. An array of the exact size has no such slack.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    TPackageIterator memory(exact.get(), bytes.size());
    const long memoryResult = memory.Init();
    if (memoryResult == 0) {
      ++accepted;
      package_iterator_mutation_test::WalkEverything(memory);
    }
    // One chunk size from 1 to 9 serves the whole round.
    TChunkPipe pipe(bytes, {1 + static_cast<long>(next(9))});
    TPackageIterator streamed(&pipe);
    const long pipeResult = streamed.Init();
    // A pipe does not know the image's length: it may accept a package that claims more bytes, or
    // find no memory for the directory such a package claims.
    if (pipeResult != memoryResult) {
      EXPECT_TRUE((pipeResult == 0 && streamed.PackageSize() > bytes.size()) ||
                  pipeResult == kPackageErrNoMemory)
          << round << " memory " << memoryResult << " pipe " << pipeResult;
    }
    // With the image's length known, no other outcome is allowed, not even running out of memory.
    EXPECT_TRUE(memoryResult == 0 || memoryResult == kPackageErrBadPackage);
  }
  // Guards the test itself: if nearly every mutation were refused, the walk over accepted images
  // would hardly run.
  EXPECT_GT(accepted, 100);
  EXPECT_EQ(TotalUsedInHeap(GetHeap()), usedBefore);
}

}  // namespace

namespace {

TEST(PackageIterator, TheLargeObjectsSizeHookReadsThePackageSize) {
  // All four hooks are saved before InstallPackageHooks replaces them and put back at the end, so
  // that other tests find them as they were.
  PackageSizeProc before = gPackageSizeProc;
  auto* startBefore = gPackageManagerStart;
  InstallPackageProc installBefore = gInstallPackageProc;
  DeinstallPackageProc deinstallBefore = gDeinstallPackageProc;
  InstallPackageHooks();
  BuiltPackage built = BuildPackage(package_iterator_test::ThreePartPackage());
  std::vector<uint8_t> mapped = built.bytes;
  // The image is 528 bytes long and the buffer 1024, so the hook has to take the size from the
  // header rather than echo the length it was given.
  mapped.resize(1024, 0);  // a mapping is rounded up
  EXPECT_EQ(gPackageSizeProc(mapped.data(), static_cast<long>(mapped.size())),
            static_cast<long>(built.bytes.size()));
  // One byte too few for the package: the error code comes back in place of the size.
  EXPECT_EQ(gPackageSizeProc(built.bytes.data(), static_cast<long>(built.bytes.size()) - 1),
            kPackageErrBadPackage);
  // The checks above are EXPECTs, which carry on after a failure, so the hooks are put back in
  // that case too.
  gPackageSizeProc = before;
  gPackageManagerStart = startBefore;
  gInstallPackageProc = installBefore;
  gDeinstallPackageProc = deinstallBefore;
}

}  // namespace

namespace package_iterator_pipe_test {

// Delivers bytes until `failAt`, then throws a pipe error, or another exception of the system's.
class TFailingPipe : public TChunkPipe {
 public:
  // Passes no chunk sizes on, so a request that does not throw is met in full as far as the bytes
  // reach.
  TFailingPipe(std::vector<uint8_t> bytes, size_t failAt, const char* name, long error)
      : TChunkPipe(std::move(bytes), {}), fFailAt(failAt), fName(name), fError(error) {}
  void ReadChunk(void* p, long& n, unsigned char& eof) override {
    // Throws before delivering anything of a request that would pass failAt; one that ends exactly
    // there still succeeds. At position 52 with failAt 60, asking for 8 bytes works and asking for
    // 9 throws.
    if (Position() + static_cast<size_t>(n) > fFailAt) Throw(fName, reinterpret_cast<void*>(fError), nullptr);
    TChunkPipe::ReadChunk(p, n, eof);
  }

 private:
  size_t fFailAt;
  const char* fName;
  // As wide as a pointer, because the error number travels in the exception's data pointer.
  intptr_t fError;
};

}  // namespace package_iterator_pipe_test

namespace {

TEST(PackageIterator, PipeErrorsAreAnsweredAndTheRelocationEntriesWaitUntilAsked) {
  BuiltPackage built = BuildPackage(package_iterator_test::RelocatedPackage());
  const Size usedBefore = TotalUsedInHeap(GetHeap());
  {
    // Byte 60 lies inside the first part entry, past the 52-byte header. For an exception of this
    // name Init must hand back the pipe's own error number.
    package_iterator_pipe_test::TFailingPipe pipe(built.bytes, 60, "evt.ex.pipe", -5);
    TPackageIterator iterator(&pipe);
    EXPECT_EQ(iterator.Init(), -5);
  }
  {
    // The same failure under another exception name must not escape from Init nor pass on its
    // number; it becomes the bad package error.
    package_iterator_pipe_test::TFailingPipe pipe(built.bytes, 60, "evt.ex.comm", -6);
    TPackageIterator iterator(&pipe);
    EXPECT_EQ(iterator.Init(), kPackageErrBadPackage);
  }
  EXPECT_EQ(TotalUsedInHeap(GetHeap()), usedBefore);
  TChunkPipe pipe(built.bytes, {4});
  TPackageIterator iterator(&pipe);
  ASSERT_EQ(iterator.Init(), 0);
  // Init takes the relocation header but stops before the entries: 216 + 20 = 236.
  EXPECT_EQ(pipe.Position(), built.directorySize + 20);
  EXPECT_EQ(iterator.RelocationEntries(), nullptr);
  ASSERT_EQ(iterator.GetRelocationChunkInfo(), 0);
  // Fetching the entries moves the pipe to the end of the block, 216 + 44 = 260, where the part
  // data begins.
  EXPECT_EQ(pipe.Position(), built.directorySize + built.relocationSize);
  // The entries start with the high byte of the first page number, which is page 0.
  EXPECT_EQ(iterator.RelocationEntries()[0], 0);
}

}  // namespace
