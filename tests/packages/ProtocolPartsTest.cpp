// Protocol parts' class information, the stand-in table, the messages for parts that cannot be
// registered, and the package pipe that puts a directory back in front of a stream.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "packages/PackageErrors.h"
#include "packages/PackageIterator.h"
#include "packages/PartPipe.h"
#include "packages/ProtocolParts.h"
#include "tests/packages/PackageBuilder.h"

namespace protocol_parts_test {

// A part of `size` bytes whose three words point at the names and list placed at the given offsets.
std::vector<uint8_t> ClassInfoPart(unsigned long size, const std::string& implementation,
                                   const std::string& interface,
                                   const std::vector<std::string>& capabilities) {
  // The filler is not zero, so a name ends only where its own terminator was copied and a reader
  // that runs on meets no accidental end. The caller must pick a size that holds all the texts, as
  // nothing here checks it.
  std::vector<uint8_t> part(size, 'x');
  std::fill(part.begin(), part.begin() + 16, 0);
  unsigned long at = 16;
  auto place = [&](unsigned long word, const std::string& text) {
    // Offsets count from the word that holds them, not from the start of the part. "TImpl" lands
    // at 16, so word 4 holds 12; "TFace" follows at 22, so word 8 holds 14.
    PutWord(part, word, at - word);
    std::memcpy(part.data() + at, text.c_str(), text.size() + 1);
    at += text.size() + 1;
  };
  place(4, implementation);
  place(8, interface);
  // With no capabilities, word 12 keeps the 0 written above, which stands for no list.
  if (!capabilities.empty()) {
    PutWord(part, 12, at - 12);
    for (const std::string& text : capabilities) {
      std::memcpy(part.data() + at, text.c_str(), text.size() + 1);
      at += text.size() + 1;
    }
    // One more zero byte after the last string's own terminator closes the list.
    part[at++] = 0;
  }
  return part;
}

class TStandIn : public TProtocol {
 public:
  static const TClassInfo kFirst;
  static const TClassInfo kSecond;
};

// constinit makes the build fail unless these are constant-initialised, so their contents don't
// depend on the order of static initialisation. They share an interface and differ in
// implementation name.
constinit const TClassInfo TStandIn::kFirst = MakeClassInfo<TStandIn>("TFirst", "TShape");
constinit const TClassInfo TStandIn::kSecond = MakeClassInfo<TStandIn>("TSecond", "TShape");

}  // namespace protocol_parts_test

namespace {

using protocol_parts_test::ClassInfoPart;

TEST(ProtocolParts, ClassInfoNamesAndCapabilityText) {
  std::vector<uint8_t> part = ClassInfoPart(96, "TImpl", "TFace", {"a", "1", "b", ""});
  ROMClassInfoNames names;
  ASSERT_TRUE(ReadROMClassInfo(part.data(), part.size(), &names));
  EXPECT_STREQ(names.implementation, "TImpl");
  EXPECT_STREQ(names.interface, "TFace");
  // The strings are taken in pairs, joined by "=" within a pair and by "; " between pairs.
  EXPECT_STREQ(names.capabilityText, "a=1; b");
  // Without a list the capabilities are empty.
  part = ClassInfoPart(64, "TImpl", "TFace", {});
  ASSERT_TRUE(ReadROMClassInfo(part.data(), part.size(), &names));
  EXPECT_STREQ(names.capabilities, "");
  EXPECT_STREQ(names.capabilityText, "");
}

TEST(ProtocolParts, UnreadableClassInfoTable) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> patch;
    unsigned long size;
  };
  // The first row keeps the 64-byte buffer and only claims 59. An offset of 200 in word 4 points
  // to 204, past the end; 0xFFFFFF00 in word 8 is -256 when read as signed and points to -248. The
  // fourth row overwrites everything after the words, so no zero byte is left to end the name.
  const std::vector<Case> cases = {
      {"59 bytes", [](std::vector<uint8_t>&) {}, 59},
      {"implementation offset past the end", [](std::vector<uint8_t>& p) { PutWord(p, 4, 200); }, 64},
      {"interface offset before the part", [](std::vector<uint8_t>& p) { PutWord(p, 8, 0xFFFFFF00); }, 64},
      {"implementation without a terminator",
       [](std::vector<uint8_t>& p) { std::fill(p.begin() + 16, p.end(), 'x'); }, 64},
      {"no interface", [](std::vector<uint8_t>& p) { PutWord(p, 8, 0); }, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> part = ClassInfoPart(64, "TImpl", "TFace", {});
    c.patch(part);
    ROMClassInfoNames names;
    EXPECT_FALSE(ReadROMClassInfo(part.data(), c.size, &names));
  }
}

TEST(ProtocolParts, CapabilityTextStopsAt127Characters) {
  std::vector<std::string> pairs;
  for (int k = 0; k < 20; ++k) {
    pairs.push_back("key" + std::to_string(k));
    pairs.push_back("value");
  }
  std::vector<uint8_t> part = ClassInfoPart(512, "TImpl", "TFace", pairs);
  ROMClassInfoNames names;
  ASSERT_TRUE(ReadROMClassInfo(part.data(), part.size(), &names));
  const std::string text = names.capabilityText;
  EXPECT_LE(text.size(), 127u);
  EXPECT_EQ(text.substr(0, 24), "key0=value; key1=value; ");
  // Pairs are kept whole. Each of the first ten takes 12 characters with its separator, 120 in
  // all, and "key10=value" would pass 127. A cut at exactly 127 would end in "v", whereas stopping
  // after key9 ends in "e".
  EXPECT_EQ(text.back(), 'e');
}

TEST(ProtocolParts, StandInsAreUniqueAndAtMostSixtyFour) {
  // The table is global, so it is emptied first to make the count below start from zero.
  ClearProtocolStandIns();
  RegisterProtocolStandIn(&protocol_parts_test::TStandIn::kFirst);
  RegisterProtocolStandIn(&protocol_parts_test::TStandIn::kFirst);
  EXPECT_EQ(ProtocolStandInFor("TFirst", "TShape"), &protocol_parts_test::TStandIn::kFirst);
  EXPECT_EQ(ProtocolStandInFor("TFirst", "tshape"), nullptr);
  EXPECT_TRUE(IsProtocolStandIn(&protocol_parts_test::TStandIn::kFirst));
  std::vector<TClassInfo> fillers;
  fillers.reserve(70);
  for (int k = 0; k < 70; ++k)
    fillers.push_back(protocol_parts_test::TStandIn::kFirst);
  // The fillers are equal copies at different addresses, and each still takes a place, so
  // uniqueness goes by address. Registration waits until the vector is full because growth could
  // move its elements.
  for (const TClassInfo& filler : fillers)
    RegisterProtocolStandIn(&filler);
  // kFirst holds one place despite being registered twice, so fillers 0 to 62 take the other 63
  // and filler 63 is turned away.
  EXPECT_TRUE(IsProtocolStandIn(&fillers[62]));
  EXPECT_FALSE(IsProtocolStandIn(&fillers[63]));
  RegisterProtocolStandIn(&protocol_parts_test::TStandIn::kSecond);
  EXPECT_EQ(ProtocolStandInFor("TSecond", "TShape"), nullptr);
  // The table holds addresses inside the local vector, so it must be emptied before the vector is
  // destroyed.
  ClearProtocolStandIns();
}

TEST(ProtocolParts, MessagesNameThePackageAsEightBitText) {
  const UniChar name[] = {'p', 0xE9, 'k', 'g', 0};
  char out[64];
  PackageNameForMessage(name, out);
  EXPECT_STREQ(out, "p?kg");
  std::vector<UniChar> longName(80, 'n');
  longName.push_back(0);
  PackageNameForMessage(longName.data(), out);
  // The 80 characters are cut to 63, which leaves room for the terminator in the 64-byte buffer.
  EXPECT_EQ(std::strlen(out), 63u);
  ROMClassInfoNames names;
  names.implementation = "TImpl";
  names.interface = "TFace";
  std::strcpy(names.capabilityText, "a=1");
  testing::internal::CaptureStderr();
  ReportUnregisteredProtocolPart(name, 2, &names);
  // A null name prints as empty quotes, and null class info selects the other message.
  ReportUnregisteredProtocolPart(nullptr, 3, nullptr);
  std::strcpy(names.capabilityText, "");
  ReportUnregisteredProtocolPart(name, 4, &names);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "[packages] \"p?kg\" part 2: protocol TImpl (implements TFace, a=1) not registered (its code is ARM: a "
      "host implementation must be registered under these names)\n"
      "[packages] \"\" part 3: a protocol part with no class info the host can read; not registered\n"
      "[packages] \"p?kg\" part 4: protocol TImpl (implements TFace) not registered (its code is ARM: a host "
      "implementation must be registered under these names)\n");
}

TEST(PackagePipe, DeliversTheStreamItWasBuiltOver) {
  TestPackage package;
  package.relocation = true;
  package.relocations = {{0, {1, 2}}};
  TestPart part;
  part.data.assign(100, 0x5A);
  package.parts = {part};
  BuiltPackage built = BuildPackage(package);
  TChunkPipe inner(built.bytes, {3, 5});
  CPackagePipe pipe;
  // Init has already read past the directory by the time it returns, yet the reads below must
  // still deliver the stream from its first byte.
  EXPECT_EQ(pipe.Init(&inner), static_cast<long>(built.directorySize + 20));
  std::vector<uint8_t> out(built.bytes.size());
  long done = 0;
  for (long chunk : {10L, 50L, 1000L}) {
    // The last request is clamped to what is left, so the reads together ask for exactly the
    // stream's length.
    long count = std::min<long>(chunk, static_cast<long>(out.size()) - done);
    unsigned char eof = 0;
    long asked = count;
    while (asked > 0) {
      long n = asked;
      // n goes in as the wanted count and comes back as the delivered one, which may be smaller,
      // so the inner loop asks again for the rest. The assertion after it stops a read of nothing
      // from looping forever.
      pipe.ReadChunk(out.data() + done, n, eof);
      ASSERT_GT(n, 0);
      done += n;
      asked -= n;
    }
  }
  EXPECT_EQ(out, built.bytes);
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { pipe.WriteChunk("x", 1, 0); });
  ASSERT_NE(caught, nullptr);
  // The error code is carried in the data pointer's own value, so it is cast back and never
  // dereferenced.
  EXPECT_EQ(reinterpret_cast<intptr_t>(caught->data), kPackageErrNotWritable);
}

TEST(PackagePipe, InitThrowsTheIteratorsError) {
  // Sixty zero bytes hold no package signature, so the directory cannot be read and Init throws
  // instead of returning an error code.
  std::vector<uint8_t> bytes(60, 0);
  TChunkPipe inner(bytes, {});
  CPackagePipe pipe;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { pipe.Init(&inner); });
  ASSERT_NE(caught, nullptr);
  EXPECT_STREQ(caught->name, "evt.ex.pipe");
  EXPECT_EQ(reinterpret_cast<intptr_t>(caught->data), kPackageErrBadPackage);
}

}  // namespace
