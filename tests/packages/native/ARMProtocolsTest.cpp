// ARM-coded protocols: a part holding a small implementation, written here instruction by
// instruction, loaded, relocated, created by name from host code through a test proxy kind, called
// through its slots and deleted; mirrors and lent buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/Protocols.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/NativeCalls.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace arm_protocols_test {

// A host proxy of the test interface: slot 4 adds its two arguments.
class TTestAdder : public TProtocol {
 public:
  // The sum is not made here: the call goes through slot 4 of the instance's ARM branch table,
  // whose routine finds a and b in r1 and r2.
  unsigned int Add(unsigned int a, unsigned int b) {
    unsigned int args[2] = {a, b};
    return ARMCallSlot(this, 4, args, 2);
  }
};
// Builds the proxy in memory that the caller supplies, which is why SizeOfTestAdder is registered
// along with it.
TProtocol* MakeTestAdder(void* memory) {
  return new (memory) TTestAdder;
}
size_t SizeOfTestAdder() {
  return sizeof(TTestAdder);
}

constexpr uint32_t kMovPcLr = 0xE1A0F00E;
constexpr uint32_t kMovR0Zero = 0xE3A00000;
constexpr uint32_t kMovR0_32 = 0xE3A00020;
constexpr uint32_t kAddR0R1R2 = 0xE0810002;
constexpr uint32_t kLdrPcNext = 0xE51FF004;  // ldr pc, [pc, #-4]: jumps to the word after it

// Builds a class part: the record, a branch table of six slots and its routines, then the strings.
class PartBuilder {
 public:
  // Lays the part out as a 64-byte record, the branch table at 64 to 87, the routines at 88 to 123
  // and the strings from 124. The record's words at 4, 8, 12 and 16 hold distances from the word
  // itself: the table's is 48, since 16 + 48 = 64.
  PartBuilder(const char* implementation, const char* interface, bool newSucceeds, unsigned int freeTrap) {
    fBytes.assign(64, 0);
    Put(16, 64 - 16);  // branch table at 64
    // Slots 0..5: 2 New, 3 Delete, 4 Add, the others return 0.
    unsigned int routines = 64 + 6 * 4;
    // These offsets count the instructions appended below, so the two must change together: ret0
    // is at 88, newRoutine at 96, add at 100, size at 108 and free at 116, with its jump target at
    // 120.
    unsigned int ret0 = routines, newRoutine = routines + 8, add = routines + 12, size = routines + 20,
                 free = routines + 28;
    for (unsigned int slot = 0; slot < 6; ++slot) {
      unsigned int target = slot == 2 ? newRoutine : slot == 4 ? add : ret0;
      Append(Branch(64 + 4 * slot, target));
    }
    Append(kMovR0Zero);
    Append(kMovPcLr);
    Append(newSucceeds ? kMovPcLr : kMovR0Zero);
    Append(kAddR0R1R2);
    Append(kMovPcLr);
    Append(kMovR0_32);
    Append(kMovPcLr);
    Append(kLdrPcNext);
    Append(freeTrap);
    Put(24, Branch(24, size));
    // Word 32 stays zero when no trap is given, and then no branch leads to the jump appended
    // above.
    if (freeTrap != 0) Put(32, Branch(32, free));
    Put(44, 0x10000);
    // Taken before the string is appended, while the size is still the string's own start: 124 - 4
    // = 120.
    Put(4, static_cast<uint32_t>(fBytes.size() - 4));
    AppendString(implementation);
    Put(8, static_cast<uint32_t>(fBytes.size() - 8));
    AppendString(interface);
    Put(12, static_cast<uint32_t>(fBytes.size() - 12));
    AppendString("kind");
    AppendString("test");
    AppendString("");
    while (fBytes.size() % 4 != 0)
      fBytes.push_back(0);
  }
  // An ARM branch counts in words from its own address plus 8. Slot 0 at 64 going to 88 gives (88
  // - 64 - 8) / 4 = 4, so 0xEA000004.
  static uint32_t Branch(unsigned int at, unsigned int target) {
    return 0xEA000000 | (((target - at - 8) / 4) & 0xFFFFFF);
  }
  // Writes big-endian over four bytes that must already exist, which is why Append grows the
  // vector first.
  void Put(size_t at, uint32_t word) {
    for (int k = 0; k < 4; ++k)
      fBytes[at + static_cast<size_t>(k)] = static_cast<unsigned char>(word >> (24 - 8 * k));
  }
  void Append(uint32_t word) {
    fBytes.resize(fBytes.size() + 4);
    Put(fBytes.size() - 4, word);
  }
  void AppendString(const char* text) { fBytes.insert(fBytes.end(), text, text + std::strlen(text) + 1); }
  std::vector<unsigned char>& Bytes() { return fBytes; }

 private:
  std::vector<unsigned char> fBytes;
};

std::vector<unsigned int> gFreed;
// Runs when ARM code jumps to the trap address. The block to free is the first argument; it is
// noted before its release so that a test can count the frees.
bool RecordFree(void*, ARMTrapContext& trap) {
  gFreed.push_back(trap.Arg(0));
  ARMFree(trap.Arg(0));
  trap.Return(0);
  return true;
}

class ARMProtocolsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    // SetUp runs for each test but the registration lasts for the process, so a static flag keeps
    // it to one.
    static bool registered = false;
    if (!registered) RegisterARMProxyKind("TTestAdderInterface", MakeTestAdder, SizeOfTestAdder);
    registered = true;
  }
};

TEST_F(ARMProtocolsTest, APartBecomesAClassWhoseProxiesCallTheARMCode) {
  PartBuilder part("TARMAdder", "TTestAdderInterface", true, 0);
  testing::internal::CaptureStderr();
  const TClassInfo* record = LoadARMProtocolPart(part.Bytes().data(), part.Bytes().size(), nullptr, 0);
  std::string lines = testing::internal::GetCapturedStderr();
  ASSERT_NE(record, nullptr);
  EXPECT_NE(
      lines.find("[armprotocols] TARMAdder (implements TTestAdderInterface) on the ARM interpreter at "),
      std::string::npos)
      << lines;
  EXPECT_NE(lines.find(", instances 32 bytes\n"), std::string::npos) << lines;
  EXPECT_STREQ(record->ImplementationName(), "TARMAdder");
  EXPECT_STREQ(record->GetCapability("kind"), "test");
  auto* adder = static_cast<TTestAdder*>(record->New());
  ASSERT_NE(adder, nullptr);
  unsigned int instance = ARMInstanceOf(adder);
  ASSERT_NE(instance, 0u);
  EXPECT_EQ(ARMProxyFor(instance), adder);
  EXPECT_EQ(adder->Add(2, 40), 42u);
  // Fifteen arguments fit a call; sixteen do not.
  unsigned int args[16] = {1, 2};
  // The routine ignores the zeros after 1 and 2, so the sum is 3; the point is that fifteen words
  // are accepted.
  EXPECT_EQ(ARMCallSlot(adder, 4, args, 15), 3u);
  TExceptionHandler handler;
  Exception* e = handler.Run([&] { ARMCallSlot(adder, 4, args, 16); });
  ASSERT_NE(e, nullptr);
  adder->Delete();
  // Delete both unlinks the proxy and releases its ARM block, whose size then reads 0.
  EXPECT_EQ(ARMInstanceOf(adder), 0u);
  EXPECT_EQ(ARMSharedHeap().BlockSize(instance), 0u);
}

TEST_F(ARMProtocolsTest, RefusedPartsAndPartsWithoutAProxy) {
  PartBuilder part("TARMLonely", "TNoSuchInterface", true, 0);
  EXPECT_EQ(LoadARMProtocolPart(part.Bytes().data(), 59, nullptr, 0), nullptr);
  std::vector<unsigned char> broken = part.Bytes();
  // Clears the distance to the implementation name, without which the loader refuses the part.
  std::memset(broken.data() + 4, 0, 4);
  EXPECT_EQ(LoadARMProtocolPart(broken.data(), broken.size(), nullptr, 0), nullptr);
  testing::internal::CaptureStderr();
  const TClassInfo* record = LoadARMProtocolPart(part.Bytes().data(), part.Bytes().size(), nullptr, 0);
  std::string lines = testing::internal::GetCapturedStderr();
  ASSERT_NE(record, nullptr);
  EXPECT_NE(lines.find(" (no host proxy: the ARM code's own use only)\n"), std::string::npos) << lines;
  TExceptionHandler handler;
  // A missing proxy kind does not stop the loading; the exception comes only when host code asks
  // for an instance.
  Exception* e = handler.Run([&] { record->New(); });
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(ExceptionMessage(e),
               "armprotocols: host code asked for an instance of a part with no host proxy for its interface "
               "(NOT YET)");
}

TEST_F(ARMProtocolsTest, ANewThatFailsFreesTheInstanceThroughTheFreeRoutine) {
  PartBuilder part("TARMRefuser", "TTestAdderInterface", false,
                   ARMHostTrap(RecordFree, nullptr, "test free"));
  testing::internal::CaptureStderr();
  const TClassInfo* record = LoadARMProtocolPart(part.Bytes().data(), part.Bytes().size(), nullptr, 0);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(record, nullptr);
  gFreed.clear();
  TProtocol* proxy = record->New();
  // The host still gets a proxy object, but with no ARM instance behind it, so it is released
  // below with FreeInstance and not with Delete.
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(ARMInstanceOf(proxy), 0u);
  ASSERT_EQ(gFreed.size(), 1u);
  FreeInstance(proxy);
}

// A package header with a relocation block, and the part after it.
std::vector<unsigned char> PackageWithRelocation(const std::vector<unsigned char>& part, uint32_t stated,
                                                 uint32_t relocatedIndex) {
  std::vector<unsigned char> image(52 + 24, 0);
  auto put = [&](size_t at, uint32_t word) {
    for (int k = 0; k < 4; ++k)
      image[at + static_cast<size_t>(k)] = static_cast<unsigned char>(word >> (24 - 8 * k));
  };
  std::memcpy(image.data(), "package1", 8);
  put(12, 0x04000000);
  put(44, 52);
  put(52 + 4, stated);
  put(52 + 8, 1024);
  put(52 + 16, 0);
  image[52 + 20] = 0;
  image[52 + 21] = 0;
  image[52 + 22] = 0;
  image[52 + 23] = 1;
  image.resize(52 + 28, 0);
  // The single entry is a word index from the start of the package: byte offset 80 + 20 = 100
  // gives 25. It is stored in one byte, and the three bytes after it pad the block to 28, which
  // puts the part at 80.
  image[52 + 24] = static_cast<unsigned char>(relocatedIndex);
  image.insert(image.end(), part.begin(), part.end());
  // Written last because the total size is known only once the part has been appended.
  put(28, static_cast<uint32_t>(image.size()));
  return image;
}

TEST_F(ARMProtocolsTest, RelocationStaysInsideThePackage) {
  PartBuilder part("TARMRelocated", "TTestAdderInterface", true, 0);
  // Word 5 of the part (offset 20, a reserved word) holds 0x100; the part starts at package offset 80.
  part.Put(20, 0x100);
  std::vector<unsigned char> image = PackageWithRelocation(part.Bytes(), 28, (80 + 20) / 4);
  const unsigned char* partData = image.data() + 80;
  testing::internal::CaptureStderr();
  const TClassInfo* record = LoadARMProtocolPart(partData, part.Bytes().size(), image.data(), 80);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(record, nullptr);
  ARMClass* armClass = ARMClassOf(record);
  unsigned int word = 0;
  ASSERT_TRUE(ARMRead32(armClass->base + 20, &word));
  // The word held an offset from the start of the package. The part lies 80 bytes into it, so the
  // package start corresponds to base - 80, and relocation adds that to 0x100.
  EXPECT_EQ(word, 0x100 + armClass->base - 80);
  // A block whose stated size runs past the package is not used.
  std::vector<unsigned char> bad = PackageWithRelocation(part.Bytes(), 0x7FFFFFF0, (80 + 20) / 4);
  testing::internal::CaptureStderr();
  // The oversized block is passed over without failing the load: the part still becomes a class
  // and its word keeps 0x100.
  record = LoadARMProtocolPart(bad.data() + 80, part.Bytes().size(), bad.data(), 80);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(record, nullptr);
  armClass = ARMClassOf(record);
  ASSERT_TRUE(ARMRead32(armClass->base + 20, &word));
  EXPECT_EQ(word, 0x100u);
}

TEST_F(ARMProtocolsTest, MirrorsAndLentBuffers) {
  int host = 0, other = 0;
  size_t before = ARMMirrorCount();
  unsigned int store = ARMMirrorFor(&host, 16, CapabilityCode("stor"));
  EXPECT_EQ(ARMMirrorFor(&host, 16, CapabilityCode("stor")), store);
  // Mirrors are kept by host pointer and kind together: the same pair gives the same address
  // again, another kind gets a block of its own.
  unsigned int card = ARMMirrorFor(&host, 256, CapabilityCode("cpcm"));
  EXPECT_NE(card, store);
  EXPECT_EQ(ARMMirrorFor(nullptr, 16, CapabilityCode("stor")), 0u);
  EXPECT_EQ(ARMHostOf(store, CapabilityCode("stor")), &host);
  EXPECT_EQ(ARMHostOf(store, CapabilityCode("cpcm")), nullptr);
  unsigned int third = ARMMirrorFor(&other, 4, CapabilityCode("stor"));
  EXPECT_EQ(ARMSharedHeap().BlockSize(third), 8u);
  // Forgetting goes by host pointer alone, so both kinds vanish in one call and only the mirror of
  // other remains, hence before + 1.
  ARMForgetMirror(&host);
  EXPECT_EQ(ARMHostOf(store, CapabilityCode("stor")), nullptr);
  EXPECT_EQ(ARMHostOf(card, CapabilityCode("cpcm")), nullptr);
  EXPECT_EQ(ARMMirrorCount(), before + 1);
  ARMForgetMirror(&other);
  char buffer[8] = "abcdefg";
  {
    // ARM code works on a lent copy. With false, its changes are back in the buffer once the scope
    // ends; with true, as in the next block, the Y is dropped and the buffer keeps its X.
    ARMLent lent(buffer, sizeof buffer, false);
    ASSERT_NE(lent.Address(), 0u);
    ARMWrite8(lent.Address(), 'X');
  }
  EXPECT_EQ(buffer[0], 'X');
  {
    ARMLent lent(buffer, sizeof buffer, true);
    ARMWrite8(lent.Address(), 'Y');
  }
  EXPECT_EQ(buffer[0], 'X');
  unsigned int text = ARMCString("name");
  char copy[8];
  ASSERT_TRUE(ARMReadCString(text, copy, sizeof copy));
  EXPECT_STREQ(copy, "name");
  ARMFree(text);
}

}  // namespace arm_protocols_test
