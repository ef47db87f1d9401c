// Host card image files: the bytes `HostCardCreate` writes, the trailer check, and the card
// information of a created file read back by the parser through an attribute window.
#include "cards-sound/cards/HostCardImage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cards-sound/cards/CISParser.h"
#include "cards-sound/cards/CardErrors.h"
#include "tests/support/CardImageFiles.h"

namespace host_card_image_test {
namespace {

// Creates card image files in the temporary directory and checks them byte by byte, through the
// trailer reader, and finally through the card information parser. An image is laid out as common
// memory, card information, card name and a 52-byte trailer, and the trailer's offsets lead back
// to the other parts. The process id in each path keeps parallel test runs apart. The expected
// bytes are built here independently of the writer, so a change in the format has to be made in
// both places.
std::string TempPath(const char* leaf) {
  return ::testing::TempDir() + "hostcard-" + std::to_string(getpid()) + "-" + leaf;
}

// Joins four bytes with the highest first, as the trailer stores its numbers. The casts widen the
// bytes before shifting, since a byte of 0x80 or more shifted by 24 would not fit an int. The
// caller must leave four bytes after the given position.
unsigned long Long(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<unsigned long>(bytes[at]) << 24 | static_cast<unsigned long>(bytes[at + 1]) << 16 |
         static_cast<unsigned long>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Builds the expected tuple chain, each tuple being a code, a length and its body. The version
// tuple's length is the product length plus 16: 2 version bytes, 11 maker characters, two
// terminating zeros and one 0xFF. For "abc" that is 19, and the whole chain takes 39 bytes.
std::vector<uint8_t> ExpectedCIS(uint8_t sizeByte, const std::string& product) {
  std::vector<uint8_t> cis = {0x01,
                              0x03,
                              0x53,
                              sizeByte,
                              0xFF,
                              0x18,
                              0x02,
                              0x89,
                              0xA0,
                              0x1E,
                              0x06,
                              0x02,
                              0x11,
                              0x01,
                              0x01,
                              0x01,
                              0x01,
                              0x15,
                              static_cast<uint8_t>(product.size() + 16),
                              0x04,
                              0x01};
  for (char c : std::string("Veltor host"))
    cis.push_back(static_cast<uint8_t>(c));
  cis.push_back(0);
  for (char c : product)
    cis.push_back(static_cast<uint8_t>(c));
  // The 0 ends the product string, the first 0xFF ends the string tuple and is counted in its
  // length, and the second ends the chain.
  cis.insert(cis.end(), {0, 0xFF, 0xFF});
  return cis;
}

TEST(HostCardImage, CreatedFilesHoldTheirBytesExactly) {
  struct Case {
    const char* name;
    unsigned long sizeMB;
    const char* cardName;
    uint8_t sizeByte;
    std::string product;
  };
  const std::string longName(150, 'n');
  // The size byte holds the number of 2 MB units less one in its upper five bits, with 6 in the
  // lower three. So 4 MB gives 1 * 8 + 6 = 0x0E and 64 MB gives 31 * 8 + 6 = 0xFE.
  const Case cases[] = {
      {"2 MB", 2, "abc", 0x06, "abc"},
      {"64 MB, empty name", 64, "", 0xFE, "Flash card"},
      {"long name", 4, longName.c_str(), 0x0E, std::string(99, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("create");
    ASSERT_EQ(HostCardCreate(path.c_str(), c.sizeMB, c.cardName), 0);
    const std::vector<uint8_t> file = card_image_files::ReadFileBytes(path);
    std::remove(path.c_str());
    const unsigned long common = c.sizeMB << 20;
    const std::vector<uint8_t> cis = ExpectedCIS(c.sizeByte, c.product);
    ASSERT_EQ(cis.size(), c.product.size() + 1 + 35);
    // The name after the card information is kept whole with its terminating zero, 151 bytes for
    // the long name, although the product string is cut to 99 characters. An empty name still
    // takes one byte here, while its product string becomes the default.
    const unsigned long nameLength = std::strlen(c.cardName) + 1;
    ASSERT_EQ(file.size(), common + cis.size() + nameLength + 52);
    // Samples erased memory instead of comparing up to 64 MB. The stride is no power of two, so
    // the samples fall at changing offsets within blocks.
    for (unsigned long i = 0; i < common; i += 4093)
      ASSERT_EQ(file[i], 0xFF) << i;
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + common, file.begin() + common + cis.size()), cis);
    EXPECT_EQ(std::memcmp(file.data() + common + cis.size(), c.cardName, nameLength), 0);
    const size_t t = file.size() - 52;
    // Ten big-endian numbers fill the first 40 trailer bytes, and the 12 bytes of the class name
    // with its zero complete the 52. For the 2 MB card named "abc" they begin with 4, the name's
    // length, and 2097191, its offset.
    const unsigned long expected[10] = {
        nameLength, common + cis.size(), 0, common + cis.size(), cis.size(), common, common, 0, 5, 1};
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(Long(file, t + 4 * i), expected[i]) << i;
    EXPECT_EQ(std::memcmp(file.data() + t + 40, "TLinearCard", 12), 0);
  }
}

TEST(HostCardImage, RefusedSizesWriteNothing) {
  // These are zero, odd sizes and an even size above 64, none of which fits the 2 MB units of the
  // size byte.
  for (unsigned long size : {0ul, 1ul, 3ul, 65ul, 66ul}) {
    SCOPED_TRACE(size);
    const std::string path = TempPath("refused");
    EXPECT_EQ(HostCardCreate(path.c_str(), size, "x"), kCardErrBadParameter);
    // A null stream shows that the refused call did not leave a file behind.
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
  }
  EXPECT_EQ(HostCardCreate("/nonexistent-directory/card", 2, "x"), kCardErrBadParameter);
  EXPECT_EQ(HostCardCreate(nullptr, 2, "x"), kCardErrBadParameter);
}

TEST(HostCardImage, TrailerChecks) {
  const std::string path = TempPath("trailer");
  ASSERT_EQ(HostCardCreate(path.c_str(), 2, "abc"), 0);
  const std::vector<uint8_t> good = card_image_files::ReadFileBytes(path);
  struct Case {
    const char* name;
    size_t offsetFromEnd;  // byte of the trailer to change, counted from the file's end
    uint8_t value;
    long result;
  };
  // Each case alters one byte, written as 52 less its offset in the trailer. Offsets 16, 24 and 4
  // are the top bytes of big-endian numbers, so a small change there makes the length or offset
  // far larger than the file.
  const Case cases[] = {
      {"as written", 0, 0, 0},
      {"magic differs", 52 - 41, 'l', kCardErrBadParameter},
      {"CIS too long", 52 - 16, 0x10, kCardErrBadParameter},
      {"common size past the file", 52 - 24, 0x10, kCardErrBadParameter},
      {"name past the file", 52 - 4, 0x7F, kCardErrBadParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    // An offset of 0 marks the unchanged case. It could not be used as an index, since it would
    // point one past the last byte.
    if (c.offsetFromEnd != 0) bytes[bytes.size() - c.offsetFromEnd] = c.value;
    // Opening with w+b empties the file left by the previous case and allows reading through the
    // same stream. After the write the stream stands at its end, so the trailer reader has to do
    // its own seeking.
    std::FILE* file = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    SHostCardTrailer trailer;
    EXPECT_EQ(HostCardReadTrailer(file, trailer), c.result);
    if (c.result == 0) {
      EXPECT_EQ(trailer.cisOffset, 2ul << 20);
      EXPECT_EQ(trailer.cisLength, 39u);
      EXPECT_EQ(trailer.cardType, 5u);
    }
    std::fclose(file);
  }
  std::FILE* shortFile = std::fopen(path.c_str(), "w+b");
  // 51 bytes is one less than the trailer needs.
  std::fwrite(good.data(), 1, 51, shortFile);
  SHostCardTrailer trailer;
  EXPECT_EQ(HostCardReadTrailer(shortFile, trailer), kCardErrBadParameter);
  std::fclose(shortFile);
  std::remove(path.c_str());
}

TEST(HostCardImage, AttributeWindowHoldsEachCISByteTwice) {
  const uint8_t cis[] = {0x01, 0x03, 0x53};
  // The filler value makes it visible that the unused rest of the window is written with zeros and
  // not skipped.
  std::vector<uint8_t> window(16, 0xEE);
  HostCardFillAttributeWindow(cis, sizeof(cis), window.data(), window.size());
  // Each group of four bytes holds two card information bytes, doubled and in reverse order. Byte
  // i lands at 2i and 2i + 1, each exclusive-or 3: byte 0 at 3 and 2, byte 1 at 1 and 0, byte 2 at
  // 7 and 6.
  EXPECT_EQ(window[3], 0x01);
  EXPECT_EQ(window[2], 0x01);
  EXPECT_EQ(window[1], 0x03);
  EXPECT_EQ(window[0], 0x03);
  EXPECT_EQ(window[7], 0x53);
  EXPECT_EQ(window[5], 0);
  EXPECT_EQ(window[15], 0);
}

TEST(HostCardImage, CreatedCardsParse) {
  for (unsigned long sizeMB : {2ul, 64ul}) {
    SCOPED_TRACE(sizeMB);
    const std::string path = TempPath("parse");
    // The 64 MB card gets a null name, which must yield the same default product string as an
    // empty one.
    ASSERT_EQ(HostCardCreate(path.c_str(), sizeMB, sizeMB == 2 ? "Notes" : nullptr), 0);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    SHostCardTrailer trailer;
    ASSERT_EQ(HostCardReadTrailer(file, trailer), 0);
    std::vector<uint8_t> common(trailer.commonSize);
    std::vector<uint8_t> cis(trailer.cisLength);
    ASSERT_EQ(std::fseek(file, static_cast<long>(trailer.commonOffset), SEEK_SET), 0);
    ASSERT_EQ(std::fread(common.data(), 1, common.size(), file), common.size());
    ASSERT_EQ(std::fseek(file, static_cast<long>(trailer.cisOffset), SEEK_SET), 0);
    ASSERT_EQ(std::fread(cis.data(), 1, cis.size(), file), cis.size());
    std::fclose(file);
    std::remove(path.c_str());
    std::vector<uint8_t> attribute(kHostCardAttributeWindowSize);
    HostCardFillAttributeWindow(cis.data(), cis.size(), attribute.data(), attribute.size());
    TCardPCMCIA card;
    TPCMCIA20Parser parser;
    // The record holds plain pointers into the two vectors, so both must stay alive and unresized
    // until parsing is done.
    const SCardWindows windows{attribute.data(), attribute.size(), common.data(), common.size(), nullptr};
    ASSERT_EQ(parser.ParsePCCardCIS(windows, &card), 0);
    ASSERT_EQ(card.GetNumberOfDevices(), 1u);
    const TCardDevice* device = card.GetCardDevice(0);
    EXPECT_EQ(device->fSize, sizeMB << 20);
    // Type and access time both come from the tuple byte 0x53: the upper digit is type 5, and
    // speed code 3 stands for 150 ns.
    EXPECT_EQ(device->fDeviceType, 5);
    EXPECT_EQ(device->fAccessTime, 150u);
    EXPECT_EQ(device->VendorId(), 0x89A0u);
    // These are the six body bytes of the 0x1E tuple, expected to reach the device record
    // unchanged.
    const uint8_t geometry[6] = {2, 0x11, 1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(device->fGeometry, geometry, 6), 0);
    EXPECT_EQ(card.fCommonSize, sizeMB << 20);
    EXPECT_EQ(card.fV1Major, 4);
    EXPECT_EQ(card.fV1Minor, 1);
    EXPECT_STREQ(card.GetCardManufacturer(), "Veltor host");
    EXPECT_STREQ(card.GetCardProduct(), sizeMB == 2 ? "Notes" : "Flash card");
    EXPECT_EQ(card.fFlags & TCardPCMCIA::kCISFailed, 0);
  }
}

}  // namespace
}  // namespace host_card_image_test
