// Code relocation: packages built here with two code binaries in one frames part and one relocation
// block, each binary relocated alone and compared with the whole image relocated by hand, and the
// packages whose relocation data are missing or malformed.
#include <algorithm>
#include <string>
#include <vector>

#include "objects/FrameMaps.h"
#include "objects/ImportedAreas.h"
#include "packages/native/CodeRelocation.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/FramesPartBuilder.h"
#include "tests/packages/PackageBuilder.h"

namespace code_relocation_test {

constexpr unsigned long kLinkBase = 0x00400000;
constexpr unsigned long kPageSize = 64;  // small pages, so the binaries span several

// Code whose words are (link base + package offset of some byte), with a recognisable first word.
std::vector<uint8_t> CodeBytes(uint32_t marker, size_t length) {
  std::vector<uint8_t> bytes(length, 0);
  for (size_t i = 0; i + 4 <= length; i += 4)
    PutWord(bytes, i, i == 0 ? marker : 0x00400100 + i);
  return bytes;
}

class CodeRelocationTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
  }
  void TearDown() override {
    while (gFramesParts != nullptr)
      RemoveFramesPart(gFramesParts);
    ObjectSystemTest::TearDown();
  }

  // Builds and imports the package: two binaries of the given lengths; `named` picks, from the words of
  // both, the package offsets that the relocation block names (all of them when empty).
  void Build(size_t length1, size_t length2, bool relocation = true) {
    auto run = [&](uint32_t base) {
      TFramesPartBuilder builder;
      const int code1 = builder.Binary(0x40, Obj(builder.Symbol("code")), CodeBytes(0xC0DE0001, length1));
      const int code2 = builder.Binary(0x40, Obj(builder.Symbol("code")), CodeBytes(0xC0DE0002, length2));
      builder.SetTop(builder.Frame({{"code1", Obj(code1)}, {"code2", Obj(code2)}}));
      return builder.Build(base);
    };
    TestPackage package;
    package.relocation = relocation;
    package.pageSize = kPageSize;
    package.baseAddress = kLinkBase;
    TestPart codePart;
    codePart.data = run(0);
    package.parts.push_back(codePart);
    // The part's place depends on the block's size and the block's entries on the part's place: build
    // again until the two agree.
    auto entries = [&](const std::vector<uint32_t>& offsets) {
      std::vector<TestRelocationEntry> list;
      for (uint32_t offset : offsets) {
        if (list.empty() || list.back().page != offset / kPageSize) list.push_back({offset / kPageSize, {}});
        list.back().words.push_back(static_cast<uint8_t>(offset % kPageSize / 4));
      }
      return list;
    };
    uint32_t partOffset = 0;
    for (int pass = 0; pass < 8; pass++) {
      built = BuildPackage(package);
      const uint32_t place =
          static_cast<uint32_t>(built.directorySize + built.relocationSize + built.partOffsets[0]);
      if (pass > 0 && place == partOffset) break;
      partOffset = place;
      package.parts[0].data = run(partOffset);
      codeStart1 = partOffset + Find(package.parts[0].data, 0xC0DE0001);
      codeStart2 = partOffset + Find(package.parts[0].data, 0xC0DE0002);
      offsets.clear();
      for (size_t i = 0; i < length1; i += 4)
        offsets.push_back(static_cast<uint32_t>(codeStart1 + i));
      for (size_t i = 0; i < length2; i += 4)
        offsets.push_back(static_cast<uint32_t>(codeStart2 + i));
      std::sort(offsets.begin(), offsets.end());
      package.relocations = entries(offsets);
    }
    ASSERT_EQ(static_cast<uint32_t>(built.directorySize + built.relocationSize + built.partOffsets[0]),
              partOffset);
    lengths[0] = length1;
    lengths[1] = length2;
    TFramesPart* part =
        ImportFramesPart(built.bytes.data() + partOffset, package.parts[0].data.size(), partOffset, 4);
    ASSERT_NE(part, nullptr);
    RefVar top(FramePartToplevelFrame(part->start));
    code1 = GetFrameSlotRef(top, RefVar(Intern("code1")));
    code2 = GetFrameSlotRef(top, RefVar(Intern("code2")));
  }
  static uint32_t Find(const std::vector<uint8_t>& bytes, uint32_t marker) {
    for (uint32_t i = 0; i + 4 <= bytes.size(); i += 4) {
      if (GetWord(bytes, i) == marker) return i;
    }
    ADD_FAILURE() << "marker not found";
    return 0;
  }
  // The whole image relocated by hand: every named word whole inside the package moves by the delta
  // that places the binary starting at codeStart at address.
  std::vector<uint8_t> ByHand(uint32_t codeStart, uint32_t address) const {
    std::vector<uint8_t> image = built.bytes;
    const uint32_t delta = address - codeStart - static_cast<uint32_t>(kLinkBase);
    for (uint32_t offset : offsets) {
      if (offset + 4 <= image.size())
        PutWord(image, offset, static_cast<uint32_t>(GetWord(image, offset)) + delta);
    }
    return image;
  }
  // A copy of binary k (0 or 1) relocated by RelocateCode.
  std::vector<uint8_t> Relocated(int k, uint32_t address, bool* answer = nullptr) {
    const uint32_t start = k == 0 ? codeStart1 : codeStart2;
    std::vector<uint8_t> copy(built.bytes.begin() + start, built.bytes.begin() + start + lengths[k]);
    const bool result = RelocateCode(RefVar(k == 0 ? code1 : code2), copy.data(),
                                     static_cast<unsigned int>(copy.size()), address, true);
    if (answer != nullptr) *answer = result;
    return copy;
  }

  BuiltPackage built;
  std::vector<uint32_t> offsets;
  uint32_t codeStart1 = 0, codeStart2 = 0;
  size_t lengths[2] = {0, 0};
  // The binaries live in the imported part, outside the object heap, so plain refs stay valid.
  Ref code1 = NILREF, code2 = NILREF;
};

TEST_F(CodeRelocationTest, EachBinarySeesOnlyItsOwnWordsAsTheWholeImageRelocatedByHand) {
  Build(200, 136);
  for (uint32_t address : {0x10000000u, 0x00001000u /* below the link address: the delta wraps */}) {
    for (int k = 0; k < 2; k++) {
      const uint32_t start = k == 0 ? codeStart1 : codeStart2;
      bool answer = false;
      const std::vector<uint8_t> copy = Relocated(k, address, &answer);
      EXPECT_TRUE(answer);
      const std::vector<uint8_t> image = ByHand(start, address);
      EXPECT_TRUE(std::equal(copy.begin(), copy.end(), image.begin() + start)) << "binary " << k;
      // A word that held link base + package offset P now holds address + (P - codeStart).
      EXPECT_EQ(GetWord(copy, 8), static_cast<unsigned long>(address + (0x00400108 - kLinkBase) - start));
    }
  }
}

TEST_F(CodeRelocationTest, AWordStraddlingTheBinarysEndIsSkipped) {
  Build(62, 40);  // the word at byte 60 of the first binary has only two bytes inside it
  const std::vector<uint8_t> copy = Relocated(0, 0x20000000);
  const std::vector<uint8_t> original(built.bytes.begin() + codeStart1,
                                      built.bytes.begin() + codeStart1 + 62);
  EXPECT_EQ(GetWord(copy, 56), GetWord(original, 56) + 0x20000000 - codeStart1 - kLinkBase);
  EXPECT_EQ(copy[60], original[60]);
  EXPECT_EQ(copy[61], original[61]);
}

TEST_F(CodeRelocationTest, DeltaZeroLeavesTheCopyAndApplyFalseWritesNothing) {
  Build(64, 64);
  bool answer = false;
  const std::vector<uint8_t> copy = Relocated(0, static_cast<uint32_t>(codeStart1 + kLinkBase), &answer);
  EXPECT_TRUE(answer);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), built.bytes.begin() + codeStart1));
  EXPECT_TRUE(RelocateCode(RefVar(code1), nullptr, 64, 0, false));
}

TEST_F(CodeRelocationTest, AnEntryRunningPastTheBlocksEndPatchesOnlyTheBytesInside) {
  Build(64, 64);
  // The last entry names the last words of the second binary; the block's size is cut so that its last
  // two offset bytes lie beyond the end.
  const unsigned long block = built.directorySize;
  unsigned long entry = block + 20, last = entry;
  for (; entry + 4 <= block + built.relocationSize;
       entry += 4 + ((GetWord(built.bytes, entry) & 0xFFFF) + 3) / 4 * 4) {
    last = entry;
  }
  const unsigned long count = GetWord(built.bytes, last) & 0xFFFF;
  ASSERT_GE(count, 2u);
  PutWord(built.bytes, block + 4, last + 4 + count - 2 - block);
  const std::vector<uint8_t> copy = Relocated(1, 0x30000000);
  const uint32_t delta = 0x30000000 - codeStart2 - static_cast<uint32_t>(kLinkBase);
  for (uint32_t i = 0; i < 64; i += 4) {
    const unsigned long original = GetWord(built.bytes, codeStart2 + i);
    const bool cut = codeStart2 + i >= offsets[offsets.size() - 2];
    EXPECT_EQ(GetWord(copy, i), cut ? original : static_cast<uint32_t>(original + delta)) << i;
  }
}

TEST_F(CodeRelocationTest, AHeaderOnlyBlockPatchesNothing) {
  Build(64, 64);
  for (unsigned long size : {20ul, 23ul}) {
    PutWord(built.bytes, built.directorySize + 4, size);
    bool answer = false;
    const std::vector<uint8_t> copy = Relocated(0, 0x30000000, &answer);
    EXPECT_TRUE(answer);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), built.bytes.begin() + codeStart1));
  }
}

TEST_F(CodeRelocationTest, MissingOrMalformedRelocationDataAnswerFalse) {
  Build(64, 64);
  const unsigned long block = built.directorySize;
  struct Patch {
    const char* what;
    unsigned long at;
    unsigned long value;
  };
  const Patch patches[] = {
      {"no relocation flag", 12, 0},
      {"not a package", 0, 0x5041434B},
      {"reserved word not 0", block, 1},
      {"relocation size below 20", block + 4, 19},
      {"page size 0", block + 8, 0},
      // The block must end inside the package as its header sizes it.
      {"relocation size past the package", block + 4, GetWord(built.bytes, 28) - block + 4},
      {"block past the package", 44, GetWord(built.bytes, 28) - 8},
  };
  for (const Patch& patch : patches) {
    const unsigned long old = GetWord(built.bytes, patch.at);
    PutWord(built.bytes, patch.at, patch.value);
    std::vector<uint8_t> copy(64, 0xAB);
    EXPECT_FALSE(RelocateCode(RefVar(code1), nullptr, 64, 0, false)) << patch.what;
    EXPECT_FALSE(RelocateCode(RefVar(code1), copy.data(), 64, 0x1000, true)) << patch.what;
    EXPECT_TRUE(std::all_of(copy.begin(), copy.end(), [](uint8_t b) { return b == 0xAB; })) << patch.what;
    PutWord(built.bytes, patch.at, old);
  }
  EXPECT_TRUE(RelocateCode(RefVar(code1), nullptr, 64, 0, false));
}

TEST_F(CodeRelocationTest, APackageWithoutRelocationDataOrABinaryOutsidePackagesAnswerFalse) {
  Build(64, 64, false);
  EXPECT_FALSE(RelocateCode(RefVar(code1), nullptr, 64, 0, false));
  RefVar heapBinary(AllocateBinary(RefVar(Intern("code")), 16));
  EXPECT_FALSE(RelocateCode(heapBinary, nullptr, 16, 0, false));
}

}  // namespace code_relocation_test
